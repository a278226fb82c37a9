// What start-up sets on the application before the window is created.
#pragma once

class QApplication;

void SetUpApplication(QApplication& app);

// Qt ends a program it can give no display (no X server, no Wayland
// compositor) with English text and an abort. From its construction until
// Started(), that is one German line and exit status 1 instead; Qt's other
// messages meanwhile are held back and passed on once the application
// exists.
class StartInGerman {
 public:
  StartInGerman();
  ~StartInGerman();
  StartInGerman(const StartInGerman&) = delete;
  StartInGerman& operator=(const StartInGerman&) = delete;
  void Started();
};

// The exit status when the window cannot be shown at all.
inline constexpr int kNoDisplay = 1;

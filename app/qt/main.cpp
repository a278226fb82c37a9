/*
 * Starts the Qt application, shows its form and runs the event loop.
 */
#include <QApplication>

#include "startup.h"
#include "unit1.h"

int main(int argc, char* argv[]) {
  StartInGerman start;
  QApplication app(argc, argv);
  start.Started();
  SetUpApplication(app);
  TForm1 Form1;
  Form1.show();
  return app.exec();
}

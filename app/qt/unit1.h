// The main window. Its layout, captions and initial values come from the
// stored description unit1.ui, which also binds the two buttons to
// SelectDir and Button2Click; the window feeds the renaming pass
// (rename/renaming_pass.h) and shows what the pass reports.
#pragma once

#include <QWidget>

#include <functional>
#include <memory>
#include <string>

#include "renaming_pass.h"
#include "way_back.h"

class QLabel;
class QLineEdit;
class QPushButton;
class TSelectDirectoryDialog;
class TSpinEdit;
namespace nullvor {
class BackgroundPass;
}

class TForm1 : public QWidget {
  Q_OBJECT

 public:
  explicit TForm1(QWidget* parent = nullptr);

  // The controls, under the names the stored description gives them.
  QPushButton* Button1;
  QPushButton* Button2;
  QLineEdit* Edit1;
  QLabel* Label1;
  QLabel* Label2;
  QLabel* Label3;
  TSelectDirectoryDialog* SelectDirectoryDialog1;
  TSpinEdit* SpinEdit1;

 public slots:
  // "Start": runs the pass on the folder in Edit1 and says "Fertig".
  void Button2Click();
  // "...": lets the user choose the folder.
  void SelectDir();

 protected:
  // Closing during a pass stops it after the rename in flight; the window
  // closes once "Fertig" has told how far it got.
  void closeEvent(QCloseEvent* event) override;
  // A file or folder dragged onto the window: its folder goes into Edit1.
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;
  // Strg+Z in "Ordner:" or the digit field: their own undo while they
  // have one, else the window's.
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // The pass, or an undo, on a thread of its own, so the window keeps
  // painting and answering the desktop; it takes no input meanwhile, and
  // after a second a progress offers "Abbrechen".
  // `start` starts it, with what wakes the window once it is done.
  using Start = std::function<std::unique_ptr<nullvor::BackgroundPass>(std::function<void()> wake)>;
  nullvor::PassReport RunInBackground(const Start& start, nullvor::WayBack* wayBack = nullptr);
  // "Rückgängig" and Strg+Z: the last pass taken back, as far as it can
  // be, each time "Fertig" offers it again.
  void TakeBack();

  nullvor::BackgroundPass* pass_ = nullptr;  // while a pass runs
  bool closeAfterPass_ = false;
  // What the last pass renamed that is not taken back yet.
  nullvor::WayBack wayBack_;
};

// The folder chooser: a folder-only file dialog that remembers the folder
// last accepted with OK and preselects it next time.
#pragma once

#include <QFileDialog>

class TSelectDirectoryDialog : public QFileDialog {
  Q_OBJECT

 public:
  explicit TSelectDirectoryDialog(QWidget* parent);

  // Shows the dialog modally; true when a folder was accepted with OK.
  bool Execute();
  // The folder last accepted: its full path in the system's notation,
  // without a trailing separator except for a root.
  QString FileName() const { return fileName_; }

 private:
  QString fileName_;
};

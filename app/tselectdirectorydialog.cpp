#include "tselectdirectorydialog.h"

#include <QDir>
#include <QStandardPaths>

TSelectDirectoryDialog::TSelectDirectoryDialog(QWidget* parent) : QFileDialog(parent) {
  setWindowTitle(QStringLiteral("Select Directory"));
  setFileMode(QFileDialog::Directory);
  setOption(QFileDialog::ShowDirsOnly);
  setAcceptMode(QFileDialog::AcceptOpen);
}

bool TSelectDirectoryDialog::Execute() {
  if (fileName_.isEmpty()) {
    // Nothing preselected: start at the desktop, as the system's chooser does.
    setDirectory(QStandardPaths::writableLocation(QStandardPaths::DesktopLocation));
  } else {
    // One trailing separator off, but back on a root ("C:" or nothing left).
    QString folder = QDir::fromNativeSeparators(fileName_);
    if (folder.size() > 1 && folder.endsWith(u'/')) folder.chop(1);
    if (folder.endsWith(u':')) folder += u'/';
    QDir parent(folder);
    if (parent.cdUp()) {
      setDirectory(parent);
      selectFile(folder);
    } else {
      setDirectory(folder);
    }
  }
  if (exec() != QDialog::Accepted || selectedFiles().isEmpty()) return false;
  fileName_ = QDir::toNativeSeparators(selectedFiles().constFirst());
  return true;
}

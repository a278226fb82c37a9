#include "tselectdirectorydialog.h"

#include <QApplication>
#include <QDir>
#include <QStandardPaths>

#include "chooser_rule.h"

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
    const QString path = QDir::fromNativeSeparators(fileName_);
    const std::u16string start = nullvor::ChooserStartFolder(
        {reinterpret_cast<const char16_t*>(path.utf16()), static_cast<std::size_t>(path.size())}, u'/');
    const QString folder = QString::fromStdU16String(start);
    QDir parent(folder);
    if (parent.cdUp()) {
      setDirectory(parent);
      selectFile(folder);
    } else {
      setDirectory(folder);
    }
  }
  const bool accepted = exec() == QDialog::Accepted && !selectedFiles().isEmpty();
  // Enter in the path field can leave its completion list open behind the
  // closed dialog, holding the keyboard: close it, give the window back.
  while (QWidget* popup = QApplication::activePopupWidget()) popup->close();
  if (QWidget* window = parentWidget() ? parentWidget()->window() : nullptr) window->activateWindow();
  if (!accepted) return false;
  fileName_ = QDir::toNativeSeparators(selectedFiles().constFirst());
  return true;
}

#include "tselectdirectorydialog.h"

#include <QApplication>
#include <QDir>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QIdentityProxyModel>
#include <QLocale>
#include <QStandardPaths>
#include <QTreeView>

#include "chooser_rule.h"

namespace {

// Qt's file model writes dates and sizes in the system's locale; the
// program speaks German whatever the system's language, so its chooser
// does too.
class GermanDatesAndSizes : public QIdentityProxyModel {
 public:
  using QIdentityProxyModel::QIdentityProxyModel;

  QVariant data(const QModelIndex& index, int role) const override {
    const auto* files = qobject_cast<const QFileSystemModel*>(sourceModel());
    if (role != Qt::DisplayRole || !files || !index.isValid()) return QIdentityProxyModel::data(index, role);
    const QModelIndex source = mapToSource(index);
    const QLocale german(QLocale::German, QLocale::Germany);
    switch (index.column()) {
      case kSizeColumn:
        return files->isDir(source) ? QString() : german.formattedDataSize(files->size(source));
      case kDateColumn:
        return german.toString(files->lastModified(source), QLocale::ShortFormat);
      default:
        return QIdentityProxyModel::data(index, role);
    }
  }

 private:
  // The columns of Qt's file model.
  static constexpr int kSizeColumn = 1, kDateColumn = 3;
};

}  // namespace

TSelectDirectoryDialog::TSelectDirectoryDialog(QWidget* parent) : QFileDialog(parent) {
  setWindowTitle(QStringLiteral("Select Directory"));
  setFileMode(QFileDialog::Directory);
  setOption(QFileDialog::ShowDirsOnly);
  setAcceptMode(QFileDialog::AcceptOpen);
  // Qt's own dialog also where a platform theme (GTK's, a portal) offers
  // its own: that one speaks the system's language and knows none of this.
  setOption(QFileDialog::DontUseNativeDialog);
  setProxyModel(new GermanDatesAndSizes(this));
  // The columns as wide as what they show, the name taking the rest: Qt's
  // fixed widths cut the German type and date.
  if (auto* details = findChild<QTreeView*>(QStringLiteral("treeView"))) {
    QHeaderView* header = details->header();
    header->setStretchLastSection(false);
    header->setSectionResizeMode(QHeaderView::ResizeToContents);
    header->setSectionResizeMode(0, QHeaderView::Stretch);
  }
}

bool TSelectDirectoryDialog::Execute() {
  if (fileName_.isEmpty()) {
    // Nothing preselected: start at the desktop, as the system's chooser
    // does; where an account has none, at the home folder.
    const QString desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    setDirectory(QDir(desktop).exists() ? desktop : QDir::homePath());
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

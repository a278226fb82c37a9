#include "unit1.h"

#include <QApplication>
#include <QCloseEvent>
#include <QAbstractItemView>
#include <QCompleter>
#include <QDir>
#include <QFile>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QMouseEvent>
#include <QEventLoop>
#include <QProgressBar>
#include <QProgressDialog>
#include <QShortcut>
#include <QTimer>
#include <QWindow>

#include <utility>

#include "background_pass.h"
#include "chooser_rule.h"
#include "folder_text.h"
#include "renaming_pass.h"
#include "report_box.h"
#include "report_text.h"
#include "tselectdirectorydialog.h"
#include "tspinedit.h"
#include "ui_unit1.h"
#include "wtf8.h"

namespace {

std::string Wtf8Of(const QString& text) {
  return nullvor::Wtf8FromUtf16(
      std::u16string_view(reinterpret_cast<const char16_t*>(text.utf16()), static_cast<std::size_t>(text.size())));
}

nullvor::MeantFolder FolderOf(const QString& text) {
  return nullvor::FolderOfText(Wtf8Of(text), {'/', QFile::encodeName(QDir::homePath()).toStdString()});
}

// Completes along the folder a text means, so that "~/Fo" and a pasted
// file:// address find their folders as a path does.
class FolderCompleter : public QCompleter {
 public:
  using QCompleter::QCompleter;
  QStringList splitPath(const QString& path) const override {
    const nullvor::MeantFolder meant = FolderOf(path);
    return QCompleter::splitPath(meant.whyNot ? path : QString::fromStdString(meant.folder));
  }
};

// A press outside the completion list closes it, and on X11 Qt lets it do
// nothing more: whoever clicks the digit field and types would type into
// "Ordner:". Here the press closes the list and then goes on to the window
// it was aimed at, as a click through Windows' list does. Asked before the
// completer's own filter, which would take the press for itself. Only a
// press within the active window the list belongs to goes on: the list
// takes every press on the screen, also one on another program's window,
// which Qt cannot tell from one on ours where the two overlap.
class PressThroughList : public QObject {
 public:
  PressThroughList(QWidget* owner, QObject* parent) : QObject(parent), owner_(owner) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::MouseButtonPress) return false;
    auto* list = static_cast<QWidget*>(watched);
    const auto* press = static_cast<QMouseEvent*>(event);
    if (list->rect().contains(press->position().toPoint())) return false;
    list->hide();
    const QPoint global = press->globalPosition().toPoint();
    QWidget* window = owner_->window();
    QWindow* aimedAt = window->windowHandle();
    if (aimedAt && window->isActiveWindow() && aimedAt->geometry().contains(global)) {
      QMouseEvent again(QEvent::MouseButtonPress, QPointF(aimedAt->mapFromGlobal(global)), press->globalPosition(),
                        press->button(), press->buttons(), press->modifiers(), press->pointingDevice());
      QCoreApplication::sendEvent(aimedAt, &again);
    }
    return true;
  }

 private:
  QWidget* owner_;
};

}  // namespace

TForm1::TForm1(QWidget* parent) : QWidget(parent) {
  Ui::TForm1 ui;
  ui.setupUi(this);
  Button1 = ui.Button1;
  Button2 = ui.Button2;
  Edit1 = ui.Edit1;
  Label1 = ui.Label1;
  Label2 = ui.Label2;
  Label3 = ui.Label3;
  SpinEdit1 = ui.SpinEdit1;
  SelectDirectoryDialog1 = new TSelectDirectoryDialog(this);

  // A tool window's frame: caption, system menu and close, nothing to
  // minimise or maximise; the fixed size in the description stops resizing.
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
  // A top-level position is not applied from a description by itself.
  move(property("designedPosition").toPoint());
  // Scaled by 1.5, Qt tells the window manager resize steps of 2 pixels
  // counted from the base size, which from the default base rounds the odd
  // 292.5 pixels up past the fixed height; counted from the fixed size
  // itself, they cannot. Qt passes the base size on only to a window that
  // exists already.
  create();
  windowHandle()->setBaseSize(baseSize());

  // "Ordner:" takes a folder dragged from a file manager onto the window.
  setAcceptDrops(true);

  // "Ordner:" offers the folders whose path begins as typed, as the
  // Windows window's does. The model reads a folder on a thread of its
  // own, and none at all before it has a root path; the completer has the
  // folder typed into read and shows its list once it has been.
  auto* folders = new QFileSystemModel(this);
  folders->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot | QDir::Drives);
  folders->setRootPath(QString());
  auto* completer = new FolderCompleter(folders, this);
  Edit1->setCompleter(completer);
  completer->popup()->installEventFilter(new PressThroughList(Edit1, completer));
  // The completer walks down the model along the typed path, so it finds
  // only folders the model knows already: asking for the folder typed into
  // makes it and those above it known. textEdited comes before the
  // completer looks.
  connect(Edit1, &QLineEdit::textEdited, folders, [folders](const QString& text) {
    const QString meant = QString::fromStdString(FolderOf(text).folder);
    if (QDir::isAbsolutePath(meant)) folders->index(QFileInfo(meant).path());
  });
  // Qt completes again once the folder typed into has been read, but only
  // where the text is its path; for "~/..." and an address, this does.
  connect(folders, &QFileSystemModel::directoryLoaded, completer, [this, completer](const QString& path) {
    const QString meant = QString::fromStdString(FolderOf(Edit1->text()).folder);
    if (Edit1->hasFocus() && meant != Edit1->text() && meant.startsWith(path) && !completer->popup()->isVisible())
      completer->complete();
  });

  // Strg+Z takes the last pass back, as "Rückgängig" in "Fertig" does.
  auto* undoKey = new QShortcut(QKeySequence::Undo, this);
  connect(undoKey, &QShortcut::activated, this, [this] {
    RunGuarded(this, [this] {
      if (!pass_ && !wayBack_.Empty()) TakeBack();
    });
  });
  for (QLineEdit* edit : {Edit1, SpinEdit1->findChild<QLineEdit*>()})
    if (edit) edit->installEventFilter(this);
}

bool TForm1::eventFilter(QObject* watched, QEvent* event) {
  // A field with nothing of its own to take back leaves Strg+Z to the window.
  if (event->type() == QEvent::ShortcutOverride) {
    const auto* edit = qobject_cast<QLineEdit*>(watched);
    if (edit && static_cast<QKeyEvent*>(event)->matches(QKeySequence::Undo) && !edit->isUndoAvailable()) return true;
  }
  return QWidget::eventFilter(watched, event);
}

namespace {

// The local path of the first item being dragged, if it is one.
QString DraggedPath(const QMimeData* data) {
  if (!data || !data->hasUrls() || data->urls().isEmpty() || !data->urls().first().isLocalFile()) return {};
  return data->urls().first().toLocalFile();
}

}  // namespace

void TForm1::dragEnterEvent(QDragEnterEvent* event) {
  if (!DraggedPath(event->mimeData()).isEmpty()) event->acceptProposedAction();
}

void TForm1::dropEvent(QDropEvent* event) {
  const QString path = DraggedPath(event->mimeData());
  const QFileInfo info(path);
  if (path.isEmpty() || !info.exists()) return;
  const std::u16string folder = nullvor::DroppedFolder(
      std::u16string_view(reinterpret_cast<const char16_t*>(path.utf16()), static_cast<std::size_t>(path.size())),
      info.isDir(), u'/');
  Edit1->setText(QString::fromStdU16String(folder));
  event->acceptProposedAction();
}

void TForm1::Button2Click() {
  RunGuarded(this, [this] {
    // The folder the text means, with its separator; the field shows it so.
    const nullvor::MeantFolder meant = FolderOf(Edit1->text());
    if (meant.whyNot) {
      nullvor::PassReport refused;
      refused.FolderText = meant.folder;
      refused.ListError = meant.whyNot;
      ShowFertig(refused);
      return;
    }
    if (meant.folder.empty()) return;
    // The engine's own encoding: UTF-8 (generalised, so that Windows' lone
    // surrogates survive); QFile::encodeName would give Windows' code page.
    const std::string folder = nullvor::WithSeparator(meant.folder);
    const QString shown = QString::fromStdString(folder);
    if (Edit1->text() != shown) Edit1->setText(shown);
    const int digits = SpinEdit1->value();
    // A new pass replaces what could be taken back, as far as it gets.
    const nullvor::PassReport report = RunInBackground(
        [&](std::function<void()> wake) {
          return std::make_unique<nullvor::BackgroundPass>(folder, digits, std::move(wake));
        },
        &wayBack_);
    if (ShowFertig(report, !wayBack_.Empty()) == Chosen::TakeBack && !closeAfterPass_) TakeBack();
    if (std::exchange(closeAfterPass_, false)) close();
  });
}

void TForm1::TakeBack() {
  while (!wayBack_.Empty()) {
    const nullvor::PassReport report = RunInBackground([this](std::function<void()> wake) {
      return std::make_unique<nullvor::BackgroundPass>(wayBack_.SystemPath(), wayBack_.Steps(), std::move(wake));
    });
    // An undo cannot itself be taken back; what it left out can be tried again.
    wayBack_.After(report);
    if (ShowFertig(report, !wayBack_.Empty(), true) != Chosen::TakeBack || closeAfterPass_) return;
  }
}

nullvor::PassReport TForm1::RunInBackground(const Start& start, nullvor::WayBack* wayBack) {
  QEventLoop untilDone;
  const std::unique_ptr<nullvor::BackgroundPass> running =
      start([&untilDone] { QMetaObject::invokeMethod(&untilDone, &QEventLoop::quit, Qt::QueuedConnection); });
  nullvor::BackgroundPass& pass = *running;
  pass_ = &pass;
  setEnabled(false);
  QApplication::setOverrideCursor(Qt::WaitCursor);
  {
    // Shows itself once the pass looks like taking more than a second.
    QProgressDialog progress(this);
    progress.setWindowTitle(QApplication::applicationName());
    progress.setLabelText(QStringLiteral("Der Ordner wird gelesen …"));
    progress.setCancelButtonText(QStringLiteral("Abbrechen"));
    // "31 %", as German writes it, not Qt's "31%".
    auto* bar = new QProgressBar(&progress);
    bar->setFormat(QStringLiteral("%p\u00a0%"));
    progress.setBar(bar);
    progress.setMinimumDuration(1000);
    progress.setAutoReset(false);
    progress.setAutoClose(false);
    progress.setEnabled(true);  // the only thing that takes input now
    connect(&progress, &QProgressDialog::canceled, &progress, [&] {
      pass.Stop();
      progress.setLabelText(QStringLiteral("Wird nach der laufenden Umbenennung angehalten …"));
    });
    QTimer tick;
    connect(&tick, &QTimer::timeout, &progress, [&] {
      const std::size_t done = pass.Done(), total = pass.Total();
      if (pass.Stopping() || total == 0) return;
      progress.setMaximum(static_cast<int>(total));
      progress.setValue(static_cast<int>(done));
      progress.setLabelText(QString::fromStdString(nullvor::ProgressText(done, total)));
    });
    tick.start(100);
    if (!pass.Finished()) untilDone.exec();
  }
  pass_ = nullptr;
  QApplication::restoreOverrideCursor();
  setEnabled(true);
  nullvor::PassReport report = pass.Take();
  if (wayBack) *wayBack = pass.TakeWayBack();
  return report;
}

void TForm1::closeEvent(QCloseEvent* event) {
  if (pass_) {
    pass_->Stop();
    closeAfterPass_ = true;
    event->ignore();
    return;
  }
  QWidget::closeEvent(event);
}

void TForm1::SelectDir() {
  RunGuarded(this, [this] {
    if (SelectDirectoryDialog1->Execute()) Edit1->setText(SelectDirectoryDialog1->FileName());
  });
}

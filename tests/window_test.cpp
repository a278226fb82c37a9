// The window, offscreen: what the stored description sets up, what the
// digit field does with typing, and what "Start" and "..." do.
#include <QAccessible>
#include <QAbstractItemView>
#include <QApplication>
#include <QCompleter>
#include <QMimeData>
#include <QUrl>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QDir>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QPointer>
#include <QTimer>
#include <QTreeView>
#include <QHeaderView>
#include <QFileInfo>
#include <QFontMetrics>

#include <QProgressBar>
#include <QProgressDialog>
#include <QRegularExpression>

#include <chrono>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <thread>

#include "posix_syscalls.h"

#include "report_box.h"
#include "startup.h"
#include "temp_folder.h"
#include "tselectdirectorydialog.h"
#include "tspinedit.h"
#include "unit1.h"

using nullvor::testing::TempFolder;

namespace {

// What a modal box showed, read while it was open.
struct SeenBox {
  bool shown = false;
  QString title, text, informative, detailed;
  QStringList buttons, actions;  // actions: the box's own, the details' aside
  QString defaultButton;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  Qt::WindowModality modality = Qt::NonModal;
  QPoint centre;
  int width = 0;
};

// Once the next modal widget is open, runs `act` on it. The timer fires
// inside whatever event loop runs, the pass's or the modal one's; stopping
// it gives up waiting.
// A button's mnemonic clicks it a moment later: `notThis`, the box it
// was pressed in, is not the next one.
QTimer* WhenModal(const std::function<void(QWidget*)>& act, const QWidget* notThis = nullptr) {
  auto* timer = new QTimer(qApp);
  QObject::connect(timer, &QTimer::timeout, qApp, [timer, act, notThis] {
    if (QWidget* w = QApplication::activeModalWidget(); w && w != notThis) {
      timer->stop();
      timer->deleteLater();
      act(w);
    }
  });
  timer->start(5);
  return timer;
}

// Once `ready` holds, runs `act`, from a timer that fires inside whatever
// event loop runs meanwhile.
void When(const std::function<bool()>& ready, const std::function<void()>& act) {
  auto* timer = new QTimer(qApp);
  QObject::connect(timer, &QTimer::timeout, qApp, [timer, ready, act] {
    if (!ready()) return;
    timer->stop();
    timer->deleteLater();
    act();
  });
  timer->start(5);
}

// Renames held back 20 ms each, as on a slow drive.
int SlowRenameat2(int a, const char* b, int c, const char* d, unsigned f) {
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  return ::renameat2(a, b, c, d, f);
}

// Whether a progress box was ever shown while this watched the events.
struct ShownWatch : QObject {
  bool seen = false;
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Show && qobject_cast<QProgressDialog*>(watched)) seen = true;
    return false;
  }
};

// Reads the message box that opens next, then does `act` on it: by
// default dismisses it with Escape.
QTimer* ReadBoxThen(SeenBox& seen, const std::function<void(QMessageBox*)>& act, const QWidget* notThis = nullptr) {
  return WhenModal([&seen, act](QWidget* w) {
    auto* box = qobject_cast<QMessageBox*>(w);
    if (!box) return;
    seen.shown = true;
    seen.title = box->windowTitle();
    seen.text = box->text();
    seen.informative = box->informativeText();
    seen.detailed = box->detailedText();
    for (QAbstractButton* b : box->buttons()) {
      if (box->buttonRole(b) != QMessageBox::ActionRole) seen.buttons << b->text();
      else if (!b->text().startsWith(QStringLiteral("Details"))) seen.actions << b->text();
    }
    seen.defaultButton = box->defaultButton() ? box->defaultButton()->text() : QString();
    seen.icon = box->icon();
    seen.modality = box->windowModality();
    seen.centre = box->geometry().center();
    seen.width = box->width();
    act(box);
  },
                   notThis);
}
QTimer* ReadBoxThenEscape(SeenBox& seen, const QWidget* notThis = nullptr) {
  return ReadBoxThen(
      seen, [](QMessageBox* box) { QTest::keyClick(box, Qt::Key_Escape); }, notThis);
}

// The box's own button of that text.
QAbstractButton* ButtonOf(QMessageBox* box, const QString& text) {
  for (QAbstractButton* b : box->buttons())
    if (b->text() == text) return b;
  return nullptr;
}

}  // namespace

class WindowTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() {
    // Qt's file dialog keeps its last folder in Qt's settings, in the user's
    // config: a folder of this process's own, or a test running at once
    // hands it one of its temporary folders, gone a moment later, and the
    // chooser opens on no folder at all.
    qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(config_.path()));
    SetUpApplication(*qobject_cast<QApplication*>(QCoreApplication::instance()));
  }

  void init() {
    form_ = std::make_unique<TForm1>();
    form_->show();
    form_->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(form_.get()));
  }
  void cleanup() { form_.reset(); }

  void windowAsDescribed() {
    TForm1& f = *form_;
    QCOMPARE(QApplication::applicationName(), QStringLiteral("Nullvor"));
    QCOMPARE(f.windowTitle(), QStringLiteral("Dateien umbenennen"));
    QCOMPARE(f.size(), QSize(436, 195));
    QCOMPARE(f.minimumSize(), QSize(436, 195));
    QCOMPARE(f.maximumSize(), QSize(436, 195));
    QCOMPARE(f.frameGeometry().topLeft(), QPoint(465, 215));
    const Qt::WindowFlags flags = f.windowFlags();
    QVERIFY(flags & Qt::WindowCloseButtonHint);
    QVERIFY(!(flags & Qt::WindowMinimizeButtonHint));
    QVERIFY(!(flags & Qt::WindowMaximizeButtonHint));
    QCOMPARE(f.SpinEdit1->value(), 3);
    QCOMPARE(f.SpinEdit1->minimum(), 0);
    QCOMPARE(f.SpinEdit1->maximum(), 100);
    QCOMPARE(f.SpinEdit1->singleStep(), 1);
    QVERIFY(f.Edit1->text().isEmpty());
    QCOMPARE(f.Label3->text(),
             QStringLiteral("Diese App bennent automatisch Dateien in einem gewählten\n"
                            "Verzeichniss um, sodass eine von Klammern () umschlossene\n"
                            "Zahl mit Nullen beginnt, falls erforderlich.\n"
                            "Beispiel: Datei (1).dat --> Datei (001).dat"));
    // Each label names its field, also for screen readers.
    QCOMPARE(f.Label2->buddy(), f.Edit1);
    QCOMPARE(f.Label1->buddy(), f.SpinEdit1);
    for (QWidget* field : {static_cast<QWidget*>(f.Edit1), static_cast<QWidget*>(f.SpinEdit1)}) {
      QAccessibleInterface* a = QAccessible::queryAccessibleInterface(field);
      QVERIFY(a);
      QCOMPARE(a->text(QAccessible::Name),
               field == f.Edit1 ? QStringLiteral("Ordner:") : QStringLiteral("Stellenzahl:"));
    }
    // "..." says what it does.
    QAccessibleInterface* chooser = QAccessible::queryAccessibleInterface(f.Button1);
    QVERIFY(chooser);
    QCOMPARE(chooser->text(QAccessible::Name), QStringLiteral("Ordner wählen"));
    QCOMPARE(f.Button1->text(), QStringLiteral("..."));
    // German whatever the system's language: Qt's own texts too, the
    // details switch worded as in the Windows window.
    QCOMPARE(QCoreApplication::translate("QMessageBox", "Show Details..."), QStringLiteral("Details einblenden"));
    QCOMPARE(QCoreApplication::translate("QMessageBox", "Hide Details..."), QStringLiteral("Details ausblenden"));
    QCOMPARE(QCoreApplication::translate("QPlatformTheme", "Cancel"), QStringLiteral("Abbrechen"));
    // Tab order 0 to 3 from the focus at start; labels take no focus.
    auto focused = [](QWidget* w) {
      QWidget* now = QApplication::focusWidget();
      return now == w || w->isAncestorOf(now);
    };
    const QList<QWidget*> order = {f.Edit1, f.Button1, f.SpinEdit1, f.Button2, f.Edit1};
    for (QWidget* next : order) {
      QVERIFY2(focused(next), qPrintable(next->objectName()));
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    }
  }

  void controlsAsDescribed_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("className");
    QTest::addColumn<QRect>("geometry");
    QTest::addColumn<QString>("text");
    // clang-format off
    QTest::newRow("Edit1") << "Edit1" << "QLineEdit" << QRect(64, 16, 312, 28) << "";
    QTest::newRow("Button1") << "Button1" << "QPushButton" << QRect(384, 16, 40, 32) << "...";
    QTest::newRow("Label1") << "Label1" << "QLabel" << QRect(8, 64, 76, 21) << "Stellenzahl:";
    QTest::newRow("SpinEdit1") << "SpinEdit1" << "TSpinEdit" << QRect(96, 57, 50, 28) << "3";
    QTest::newRow("Button2") << "Button2" << "QPushButton" << QRect(232, 56, 128, 41) << "Start";
    QTest::newRow("Label2") << "Label2" << "QLabel" << QRect(7, 20, 50, 21) << "Ordner:";
    // clang-format on
  }
  void controlsAsDescribed() {
    QFETCH(QString, name);
    QFETCH(QString, className);
    QFETCH(QRect, geometry);
    QFETCH(QString, text);
    auto* w = form_->findChild<QWidget*>(name);
    QVERIFY(w);
    QCOMPARE(QString::fromLatin1(w->metaObject()->className()), className);
    QCOMPARE(w->geometry(), geometry);
    QString shown;
    if (auto* e = qobject_cast<QLineEdit*>(w)) shown = e->text();
    if (auto* b = qobject_cast<QPushButton*>(w)) shown = b->text();
    if (auto* l = qobject_cast<QLabel*>(w)) shown = l->text();
    if (auto* s = qobject_cast<QSpinBox*>(w)) shown = s->text();
    QCOMPARE(shown, text);
  }

  void digitFieldFollowsTyping_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("textWhileTyping");
    QTest::addColumn<int>("value");
    // clang-format off
    QTest::newRow("in range") << "42" << "42" << 42;
    QTest::newRow("above range") << "500" << "500" << 100;
    QTest::newRow("below range") << "-3" << "-3" << 0;
    QTest::newRow("plus sign") << "+7" << "+7" << 7;
    QTest::newRow("empty keeps value") << "" << "" << 3;
    QTest::newRow("lone sign keeps value") << "-" << "-" << 3;
    QTest::newRow("letters refused") << "a1b" << "1" << 1;
    QTest::newRow("blank and dot refused") << "1 .5" << "15" << 15;
    QTest::newRow("huge number") << "99999999999999999999" << "99999999999999999999" << 100;
    QTest::newRow("zero") << "0" << "0" << 0;
    // clang-format on
  }
  void digitFieldFollowsTyping() {
    QFETCH(QString, typed);
    QFETCH(QString, textWhileTyping);
    QFETCH(int, value);
    TSpinEdit* spin = form_->SpinEdit1;
    spin->setFocus();
    QVERIFY(spin->hasFocus());
    spin->selectAll();
    QTest::keyClick(spin, Qt::Key_Backspace);
    QTest::keyClicks(spin, typed);
    QCOMPARE(spin->text(), textWhileTyping);
    QCOMPARE(spin->value(), value);  // without leaving the field
    form_->Edit1->setFocus();
    QCOMPARE(spin->value(), value);
    QCOMPARE(spin->text(), QString::number(value));
  }

  void digitFieldStepsWithinRange_data() {
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("value");
    QTest::newRow("up") << 3 << int(Qt::Key_Up) << 4;
    QTest::newRow("down") << 3 << int(Qt::Key_Down) << 2;
    QTest::newRow("up at top") << 100 << int(Qt::Key_Up) << 100;
    QTest::newRow("down at bottom") << 0 << int(Qt::Key_Down) << 0;
  }
  void digitFieldStepsWithinRange() {
    QFETCH(int, start);
    QFETCH(int, key);
    QFETCH(int, value);
    TSpinEdit* spin = form_->SpinEdit1;
    spin->setValue(start);
    spin->setFocus();
    QTest::keyClick(spin, Qt::Key(key));
    QCOMPARE(spin->value(), value);
  }

  // Enter and keypad Enter press the focused button, as Space does.
  void enterPressesTheFocusedButton_data() {
    QTest::addColumn<int>("key");
    QTest::newRow("Return") << int(Qt::Key_Return);
    QTest::newRow("keypad Enter") << int(Qt::Key_Enter);
    QTest::newRow("Space") << int(Qt::Key_Space);
  }
  void enterPressesTheFocusedButton() {
    QFETCH(int, key);
    bool chooserOpened = false;
    WhenModal([&](QWidget* w) {
      chooserOpened = qobject_cast<QFileDialog*>(w) != nullptr;
      if (auto* d = qobject_cast<QDialog*>(w)) d->reject();
    });
    form_->Button1->setFocus();
    QTest::keyClick(form_->Button1, Qt::Key(key));
    QVERIFY(chooserOpened);
    QSignalSpy starts(form_->Button2, &QPushButton::clicked);
    form_->Button2->setFocus();
    QTest::keyClick(form_->Button2, Qt::Key(key));
    QCOMPARE(starts.count(), 1);
  }

  void startWithEmptyFolderDoesNothing() {
    const SeenBox seen = PressStart();
    QVERIFY(!seen.shown);
    QVERIFY(form_->Edit1->text().isEmpty());
  }

  // "Ordner:" as a file manager feeds it: a folder dropped onto the window
  // goes in, a file gives its folder, nothing starts.
  void folderFieldTakesWhatIsDropped() {
    nullvor::testing::TempFolder dir;
    std::filesystem::create_directory(dir / "Fotos aus dem Urlaub");
    dir.MakeFile("Bild (1).jpg");
    const auto drop = [this](const std::string& path) {
      QMimeData data;
      data.setUrls({QUrl::fromLocalFile(QString::fromStdString(path))});
      QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
      QCoreApplication::sendEvent(form_.get(), &enter);
      QVERIFY(enter.isAccepted());
      QDropEvent dropped(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
      QCoreApplication::sendEvent(form_.get(), &dropped);
    };
    drop(dir / "Fotos aus dem Urlaub");
    QCOMPARE(form_->Edit1->text(), QString::fromStdString(dir / "Fotos aus dem Urlaub"));
    drop(dir / "Bild (1).jpg");
    QCOMPARE(form_->Edit1->text(), QString::fromStdString(dir.path()));
    QVERIFY(std::filesystem::exists(dir / "Bild (1).jpg"));  // nothing started
  }

  // "Ordner:" completes folders as they are typed: the folders whose path
  // begins so, not a file of that beginning; taking one puts its path in
  // the field, and nothing starts.
  void folderFieldCompletesFolders() {
    TempFolder dir;
    std::filesystem::create_directory(dir / "Urlaub");
    std::filesystem::create_directory(dir / "Urlaubsfotos");
    std::filesystem::create_directory(dir / "Arbeit");
    dir.MakeFile("Urlaub (1).jpg");
    dir.MakeFile("Urlaubsfotos/Bild (1).jpg");
    QLineEdit* edit = form_->Edit1;
    QCompleter* completer = edit->completer();
    QVERIFY(completer);
    QAbstractItemView* popup = completer->popup();
    const auto offered = [popup] {
      QStringList names;
      for (int row = 0; row < popup->model()->rowCount(); ++row)
        names << popup->model()->index(row, 0).data().toString();
      names.sort();
      return names;
    };
    SeenBox seen;
    const QPointer<QTimer> reader = ReadBoxThenEscape(seen);

    edit->setFocus();
    edit->setText(QString::fromStdString(dir.path()) + "/");
    QTest::keyClicks(edit, QStringLiteral("Url"));
    // The folder is read meanwhile; the list opens once it has been.
    QTRY_VERIFY(popup->isVisible());
    QTRY_COMPARE(offered(), (QStringList{QStringLiteral("Urlaub"), QStringLiteral("Urlaubsfotos")}));
    for (int i = 0; i < 2 && popup->currentIndex().data().toString() != QStringLiteral("Urlaubsfotos"); ++i)
      QTest::keyClick(popup, Qt::Key_Down);
    QCOMPARE(popup->currentIndex().data().toString(), QStringLiteral("Urlaubsfotos"));
    QTest::keyClick(popup, Qt::Key_Return);

    QVERIFY(!popup->isVisible());
    QCOMPARE(edit->text(), QString::fromStdString(dir / "Urlaubsfotos"));  // "Start" would add a "/"
    QCoreApplication::processEvents();
    if (reader) reader->deleteLater();
    QVERIFY(!seen.shown);
    QCOMPARE(dir.Names(), (std::set<std::string>{"Arbeit", "Urlaub", "Urlaub (1).jpg", "Urlaubsfotos"}));
    QVERIFY(std::filesystem::exists(dir / "Urlaubsfotos/Bild (1).jpg"));
  }

  void startRenamesAndSaysFertig_data() {
    QTest::addColumn<QString>("digits");
    QTest::addColumn<QByteArray>("expected");
    // clang-format off
    QTest::newRow("3") << "3" << QByteArray("Datei (001).dat");
    QTest::newRow("500 pads to 100") << "500" << "Datei (" + QByteArray(99, '0') + "1).dat";
    QTest::newRow("-3 pads to none") << "-3" << QByteArray("Datei (1).dat");
    // clang-format on
  }
  void startRenamesAndSaysFertig() {
    QFETCH(QString, digits);
    QFETCH(QByteArray, expected);
    TempFolder dir;
    dir.MakeFile("Datei (1).dat");
    dir.MakeFile("\xff (2)");  // not UTF-8: still renamed, byte for byte
    const bool pads = expected != "Datei (1).dat";
    form_->SpinEdit1->setFocus();
    form_->SpinEdit1->selectAll();
    QTest::keyClicks(form_->SpinEdit1, digits);
    form_->Edit1->setText(QString::fromStdString(dir.path()));

    const SeenBox seen = PressStart();

    QVERIFY(seen.shown);
    QCOMPARE(seen.title, QStringLiteral("Nullvor"));
    QCOMPARE(seen.text, QStringLiteral("Fertig"));
    QCOMPARE(seen.buttons, QStringList{QStringLiteral("&OK")});
    QCOMPARE(seen.defaultButton, QStringLiteral("&OK"));
    QCOMPARE(seen.icon, QMessageBox::NoIcon);
    QVERIFY(seen.informative.isEmpty());
    QCOMPARE(seen.modality, Qt::ApplicationModal);
    // Room in the manager's caption for the whole title, bolder there, beside
    // an icon and three buttons of a line's height each.
    QFont caption = QApplication::font();
    caption.setBold(true);
    const QFontMetrics metrics(caption);
    QVERIFY2(seen.width >= metrics.horizontalAdvance(seen.title) + 4 * metrics.height(),
             qPrintable(QString::number(seen.width)));
    QCOMPARE(form_->Edit1->text(), QString::fromStdString(dir.path()) + "/");
    const std::string other = pads ? "\xff (" + std::string(static_cast<std::size_t>(expected.size() - 13), '0') + "2)"
                                   : "\xff (2)";
    QCOMPARE(dir.Names(), (std::set<std::string>{expected.toStdString(), other}));
  }

  void fertigIsCentredOnTheScreen() {
    TempFolder dir;
    form_->move(0, 0);  // far from the centre, so centring on it would show
    form_->Edit1->setText(QString::fromStdString(dir.path()) + "/");
    const SeenBox seen = PressStart();
    QVERIFY(seen.shown);
    const QPoint screenCentre = form_->screen()->availableGeometry().center();
    QVERIFY2((seen.centre - screenCentre).manhattanLength() <= 8,
             qPrintable(QStringLiteral("box centre %1,%2").arg(seen.centre.x()).arg(seen.centre.y())));
  }

  void startReportsWhatCouldNotBeDone() {
    TempFolder dir;
    dir.MakeFile("a (1).txt");
    dir.MakeFile("a (001).txt");
    dir.MakeFile("b (2).txt");
    form_->Edit1->setText(QString::fromStdString(dir.path()));
    const SeenBox seen = PressStart();

    QCOMPARE(seen.text, QStringLiteral("Fertig"));
    QCOMPARE(seen.icon, QMessageBox::Warning);
    QCOMPARE(seen.informative, QStringLiteral("1 Datei wurde umbenannt.\n"
                                              "1 Datei konnte nicht umbenannt werden."));
    QCOMPARE(seen.detailed,
             QStringLiteral("a (1).txt → a (001).txt: Eine Datei oder ein Ordner mit dem neuen "
                            "Namen existiert bereits"));
    QCOMPARE(seen.buttons, QStringList{QStringLiteral("&OK")});
    QVERIFY2(seen.width >= 560, qPrintable(QString::number(seen.width)));  // room for name, new name, reason
    QCOMPARE(dir.Names(), (std::set<std::string>{"a (1).txt", "a (001).txt", "b (002).txt"}));
  }

  // The details as a person looks for a name: case aside, numbers by
  // value, whatever order the folder lists them in; entries apart.
  void detailsAreInTheOrderOfNames() {
    TempFolder dir;
    // Each beside the name it would get, so that it keeps its own.
    for (const char* n : {"a (10).txt", "a (010).txt", "Z (1).txt", "Z (001).txt", "a (9).txt", "a (009).txt",
                          "b (1).txt", "b (001).txt"})
      dir.MakeFile(n);
    form_->Edit1->setText(QString::fromStdString(dir.path()));
    const SeenBox seen = PressStart();
    const QString exists = QStringLiteral(": Eine Datei oder ein Ordner mit dem neuen Namen existiert bereits");
    QCOMPARE(seen.detailed, QStringLiteral("a (9).txt → a (009).txt") + exists + "\n\n" +
                                QStringLiteral("a (10).txt → a (010).txt") + exists + "\n\n" +
                                QStringLiteral("b (1).txt → b (001).txt") + exists + "\n\n" +
                                QStringLiteral("Z (1).txt → Z (001).txt") + exists);
  }

  // The folder text as people paste it: from a terminal with its line
  // break, in quotes, with "~", as a file manager's address.
  void startTakesTheFolderATextMeans_data() {
    QTest::addColumn<QString>("text");  // @ stands for the folder, ~ for its parent as home
    QTest::newRow("line break") << "@\n";
    QTest::newRow("blanks, tab") << " \t@ ";
    QTest::newRow("quotes") << "'@'\n";
    QTest::newRow("home") << "~/Meine Fotos";
    QTest::newRow("file address") << "file://@";
  }
  void startTakesTheFolderATextMeans() {
    QFETCH(QString, text);
    TempFolder dir;
    const std::filesystem::path folder = dir / "Meine Fotos";
    std::filesystem::create_directory(folder);
    dir.MakeFile("Meine Fotos/Datei (1).dat");
    const QByteArray savedHome = qgetenv("HOME");
    qputenv("HOME", QByteArray::fromStdString(dir.path()));
    const QString path = QString::fromStdString(folder.string());
    text.replace("@",
                 text.startsWith("file:") ? QString::fromUtf8(QUrl::fromLocalFile(path).toEncoded()).mid(7) : path);
    form_->Edit1->setText(text);
    const SeenBox seen = PressStart();
    qputenv("HOME", savedHome);
    QCOMPARE(seen.text, QStringLiteral("Fertig"));
    QVERIFY2(seen.informative.isEmpty(), qPrintable(seen.informative));
    QCOMPARE(form_->Edit1->text(), path + "/");
    QVERIFY(std::filesystem::exists(folder / "Datei (001).dat"));
  }

  void startSaysWhyAnAddressNamesNoFolder() {
    form_->Edit1->setText(QStringLiteral("smb://nas/Fotos\n"));
    const SeenBox seen = PressStart();
    QCOMPARE(seen.text, QStringLiteral("Fertig"));
    QCOMPARE(seen.icon, QMessageBox::Warning);
    QCOMPARE(seen.informative, QStringLiteral("Der Ordner „smb://nas/Fotos“ konnte nicht gelesen werden: Eine "
                                              "Adresse dieser Art führt zu keinem Ordner; nur file:// tut das."));
    QCOMPARE(form_->Edit1->text(), QStringLiteral("smb://nas/Fotos\n"));
  }

  // A press past the open completion list closes it and goes on to what it
  // was aimed at in this window; while another window is active it goes on
  // to nothing, as it may have been aimed at that window where it lies over
  // this one.
  void aPressPastTheListGoesOnOnlyWithinTheActiveWindow_data() {
    QTest::addColumn<bool>("active");
    QTest::newRow("window active") << true;
    QTest::newRow("another window active") << false;
  }
  void aPressPastTheListGoesOnOnlyWithinTheActiveWindow() {
    QFETCH(bool, active);
    TempFolder dir;
    std::filesystem::create_directory(dir / "Urlaub");
    std::filesystem::create_directory(dir / "Urlaubsfotos");
    QLineEdit* edit = form_->Edit1;
    QAbstractItemView* popup = edit->completer()->popup();
    edit->setFocus();
    edit->setText(QString::fromStdString(dir.path()) + "/");
    QTest::keyClicks(edit, QStringLiteral("Url"));
    QTRY_VERIFY(popup->isVisible());
    QWidget other;
    other.setGeometry(form_->geometry());
    if (!active) {
      other.show();
      other.activateWindow();
      QVERIFY(QTest::qWaitForWindowActive(&other));
      if (!popup->isVisible()) edit->completer()->complete();
      QTRY_VERIFY(popup->isVisible());
    }
    // Beside the list, on the label "Stellen:": each widget of the window counts the press.
    struct Presses : QObject {
      QWidget* window;
      int seen = 0;
      explicit Presses(QWidget* w) : window(w) {}
      bool eventFilter(QObject* watched, QEvent* e) override {
        const auto* widget = qobject_cast<QWidget*>(watched);
        seen += e->type() == QEvent::MouseButtonPress && widget && widget->window() == window;
        return false;
      }
    } presses(form_.get());
    form_->installEventFilter(&presses);
    for (QWidget* part : form_->findChildren<QWidget*>()) part->installEventFilter(&presses);
    const QPoint at = form_->mapToGlobal(QPoint(20, 70));
    QVERIFY(!popup->geometry().contains(at));
    QTest::mouseClick(popup, Qt::LeftButton, {}, popup->mapFromGlobal(at));
    QTRY_VERIFY(!popup->isVisible());
    QCoreApplication::processEvents();
    QCOMPARE(presses.seen > 0, active);
  }

  // "~/" completes from the home folder, as a path would.
  void folderFieldCompletesFromHome() {
    TempFolder home;
    std::filesystem::create_directory(home / "Urlaub");
    std::filesystem::create_directory(home / "Urlaubsfotos");
    const QByteArray savedHome = qgetenv("HOME");
    qputenv("HOME", QByteArray::fromStdString(home.path()));
    QLineEdit* edit = form_->Edit1;
    QAbstractItemView* popup = edit->completer()->popup();
    edit->setFocus();
    edit->clear();
    QTest::keyClicks(edit, QStringLiteral("~/Url"));
    QTRY_VERIFY(popup->isVisible());
    QTRY_COMPARE(popup->model()->rowCount(), 2);
    QTest::keyClick(popup, Qt::Key_Down);
    QTest::keyClick(popup, Qt::Key_Return);
    qputenv("HOME", savedHome);
    QVERIFY(edit->text().startsWith(QString::fromStdString(home / "Urlaub")));
  }

  void startReportsAFolderThatCannotBeListed() {
    TempFolder dir;
    const QString missing = QString::fromStdString(dir / "fehlt");
    form_->Edit1->setText(missing);
    const SeenBox seen = PressStart();
    QCOMPARE(seen.text, QStringLiteral("Fertig"));
    QCOMPARE(seen.icon, QMessageBox::Warning);
    QCOMPARE(seen.informative, QStringLiteral("Der Ordner „%1/“ konnte nicht gelesen werden: "
                                              "Der Ordner existiert nicht.")
                                   .arg(missing));
    QVERIFY(seen.detailed.isEmpty());
  }

  // Under a system locale that is not German (ctest gives C): the chooser's dates in
  // German, each column as wide as what it shows, and without a desktop
  // folder it starts at home.
  void chooserSpeaksGermanAndStartsAtHome() {
    TempFolder home;
    std::filesystem::create_directory(home / "Urlaub 2025");
    const QByteArray savedHome = qgetenv("HOME"), savedConfig = qgetenv("XDG_CONFIG_HOME");
    qputenv("HOME", QByteArray::fromStdString(home.path()));
    qunsetenv("XDG_CONFIG_HOME");  // no user-dirs.dirs: the desktop would be ~/Desktop, which is not there
    QString started, date, expectedDate;
    QStringList cut;
    WhenModal([&](QWidget* w) {
      auto* d = qobject_cast<QFileDialog*>(w);
      if (!d) return;
      started = d->directory().absolutePath();
      auto* details = d->findChild<QTreeView*>(QStringLiteral("treeView"));
      // Once the view shows the home folder, its one folder read.
      When(
          [details] {
            return details &&
                   details->model()->index(0, 0, details->rootIndex()).data() == QStringLiteral("Urlaub 2025");
          },
          [&, d, details] {
            const QModelIndex row = details->model()->index(0, 0, details->rootIndex());
            date = row.siblingAtColumn(3).data().toString();
            expectedDate = QLocale(QLocale::German, QLocale::Germany)
                               .toString(QFileInfo(QString::fromStdString(home / "Urlaub 2025")).lastModified(),
                                         QLocale::ShortFormat);
            for (int c = 0; c < details->header()->count(); ++c) {
              const int shown = details->header()->sectionSize(c);
              if (shown < static_cast<QAbstractItemView*>(details)->sizeHintForColumn(c) ||
                  shown < details->header()->sectionSizeHint(c))
                cut << details->model()->headerData(c, Qt::Horizontal).toString();
            }
            d->reject();
          });
    });
    QTest::mouseClick(form_->Button1, Qt::LeftButton);
    qputenv("HOME", savedHome);
    if (!savedConfig.isEmpty()) qputenv("XDG_CONFIG_HOME", savedConfig);
    QCOMPARE(started, QString::fromStdString(home.path()));
    QCOMPARE(date, expectedDate);
    QVERIFY2(date.contains(QLatin1Char('.')), qPrintable(date));  // 17.12.26, not 12/17/26
    QVERIFY2(cut.isEmpty(), qPrintable(cut.join(", ")));
  }

  void chooserAcceptCancelAndPreselect() {
    TempFolder dir;
    std::filesystem::create_directory(dir / "first");
    std::filesystem::create_directory(dir / "second");
    const QString first = QString::fromStdString(dir / "first");
    const QString second = QString::fromStdString(dir / "second");

    // First opening: nothing preselected from the field; type a folder, OK.
    form_->Edit1->setText(second);
    QString firstDirectory, title;
    WhenModal([&](QWidget* w) {
      auto* d = qobject_cast<QFileDialog*>(w);
      if (!d) return;
      title = d->windowTitle();
      firstDirectory = d->directory().absolutePath();
      auto* edit = d->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
      if (!edit) return;
      edit->setText(first);
      QTest::keyClick(edit, Qt::Key_Return);
    });
    QTest::mouseClick(form_->Button1, Qt::LeftButton);
    QCOMPARE(title, QStringLiteral("Select Directory"));
    QVERIFY(firstDirectory != second);
    QCOMPARE(form_->Edit1->text(), first);

    // Cancel changes nothing, also what the user typed meanwhile.
    form_->Edit1->setText(QStringLiteral("getippt"));
    QString preselected;
    WhenModal([&](QWidget* w) {
      auto* d = qobject_cast<QFileDialog*>(w);
      if (!d) return;
      preselected = d->selectedFiles().value(0);
      d->reject();
    });
    QTest::mouseClick(form_->Button1, Qt::LeftButton);
    QCOMPARE(form_->Edit1->text(), QStringLiteral("getippt"));
    QCOMPARE(preselected, first);  // the folder last accepted, not the field's text
  }

  // A long pass runs off the window's thread: the window keeps handling
  // events but takes no input, shows a wait cursor, and after a second a
  // progress that can stop the pass; "Fertig" then says how far it got.
  // Closing the window meanwhile stops the pass the same way and closes
  // after "Fertig".
  void longPassStaysAliveAndStops_data() {
    QTest::addColumn<bool>("byClosing");
    QTest::newRow("Abbrechen") << false;
    QTest::newRow("closing the window") << true;
  }
  void longPassStaysAliveAndStops() {
    QFETCH(bool, byClosing);
    TempFolder dir;
    constexpr int kFiles = 200;
    for (int i = 1; i <= kFiles; ++i) dir.MakeFile("f (" + std::to_string(i) + ")");
    form_->Edit1->setText(QString::fromStdString(dir.path()));
    form_->SpinEdit1->setValue(4);  // every name pads
    const nullvor::PosixSyscalls saved = nullvor::Syscalls();
    nullvor::Syscalls().renameat2 = SlowRenameat2;

    bool disabled = false, waitCursor = false, stillShown = false;
    QString label, percent;
    auto progress = [this] { return form_->findChild<QProgressDialog*>(); };
    When([&] { return progress() && progress()->isVisible() && progress()->labelText().contains(u" von "); },
         [&] {
           disabled = !form_->isEnabled();
           waitCursor = QApplication::overrideCursor() && QApplication::overrideCursor()->shape() == Qt::WaitCursor;
           label = progress()->labelText();
           if (const auto* bar = progress()->findChild<QProgressBar*>()) percent = bar->text();
           if (byClosing) {
             form_->close();
             stillShown = form_->isVisible();
           } else {
             for (QAbstractButton* b : progress()->findChildren<QAbstractButton*>())
               if (b->text() == QStringLiteral("Abbrechen")) QTest::mouseClick(b, Qt::LeftButton);
           }
         });
    const SeenBox seen = PressStart();
    nullvor::Syscalls() = saved;

    QVERIFY(disabled);
    QVERIFY(waitCursor);
    QVERIFY2(QRegularExpression(QStringLiteral("^\\d+ von 200 Dateien$")).match(label).hasMatch(), qPrintable(label));
    // As German writes it, the sign apart and never on a line of its own.
    QVERIFY2(QRegularExpression(QStringLiteral("^\\d+\u00a0%$")).match(percent).hasMatch(), qPrintable(percent));
    QCOMPARE(seen.text, QStringLiteral("Fertig"));
    QCOMPARE(seen.icon, QMessageBox::Warning);
    const QRegularExpressionMatch m =
        QRegularExpression(
            QStringLiteral("^Abgebrochen nach (\\d+) von 200 Dateien\\.\n(\\d+) Dateien? wurden? umbenannt\\.$"))
            .match(seen.informative);
    QVERIFY2(m.hasMatch(), qPrintable(seen.informative));
    QVERIFY(m.captured(1).toInt() < kFiles);
    QCOMPARE(m.captured(2), m.captured(1));
    QVERIFY(form_->isEnabled());
    QVERIFY(!QApplication::overrideCursor());
    QCOMPARE(form_->isVisible(), !byClosing);
    if (byClosing) QVERIFY(stillShown);  // the close waited for the pass
    // Every file once, under its old name or its new one.
    QCOMPARE(dir.Names().size(), std::size_t{kFiles});
    int renamed = 0;
    for (int i = 1; i <= kFiles; ++i) {
      const std::string old = "f (" + std::to_string(i) + ")";
      const std::size_t zeros = i < 10    ? 3
                                : i < 100 ? 2
                                          : 1;
      const std::string padded = "f (" + std::string(zeros, '0') + std::to_string(i) + ")";
      const bool isNew = dir.Read(padded) == old, isOld = dir.Read(old) == old;
      QVERIFY2(isNew != isOld, old.c_str());
      renamed += isNew;
    }
    QCOMPARE(renamed, m.captured(1).toInt());
  }

  // A pass of a few tenths of a second, as on a slow stick, ends without
  // a progress box flashing up and away.
  void shortPassShowsNoProgress() {
    TempFolder dir;
    constexpr int kFiles = 15;  // 300 ms of held-back renames
    for (int i = 1; i <= kFiles; ++i) dir.MakeFile("f (" + std::to_string(i) + ")");
    form_->Edit1->setText(QString::fromStdString(dir.path()));
    const nullvor::PosixSyscalls saved = nullvor::Syscalls();
    nullvor::Syscalls().renameat2 = SlowRenameat2;
    ShownWatch progressShown;
    qApp->installEventFilter(&progressShown);
    QElapsedTimer took;
    took.start();
    const SeenBox seen = PressStart();
    const qint64 ms = took.elapsed();
    qApp->removeEventFilter(&progressShown);
    nullvor::Syscalls() = saved;

    QCOMPARE(seen.text, QStringLiteral("Fertig"));
    QCOMPARE(dir.Names().size(), std::size_t{kFiles});
    QVERIFY(dir.Names().count("f (015)"));
    // A machine so busy that the pass took its second can show it rightly.
    if (ms >= 900) QSKIP(qPrintable(QStringLiteral("the pass took %1 ms here").arg(ms)));
    QVERIFY(!progressShown.seen);
  }

  // A failure on the pass's own thread still reaches the user's error box.
  void failureDuringThePassReachesTheErrorBox() {
    TempFolder dir;
    dir.MakeFile("a (1)");
    form_->Edit1->setText(QString::fromStdString(dir.path()));
    const nullvor::PosixSyscalls saved = nullvor::Syscalls();
    nullvor::Syscalls().renameat2 = [](int, const char*, int, const char*, unsigned) -> int {
      throw std::runtime_error("kaputt");
    };
    QString informative;
    WhenModal([&](QWidget* w) {
      auto* box = qobject_cast<QMessageBox*>(w);
      if (!box) return;
      informative = box->informativeText();
      box->defaultButton()->click();
    });
    QTest::mouseClick(form_->Button2, Qt::LeftButton);
    nullvor::Syscalls() = saved;
    QCOMPARE(informative, QStringLiteral("kaputt"));
    QVERIFY(form_->isEnabled());
    QCOMPARE(dir.Names(), std::set<std::string>{"a (1)"});
  }

  // After a pass that renamed files, "Fertig" offers "Rückgängig" beside
  // "OK", which stays the default: by mouse, by Alt+R and by the keyboard
  // alone (Tab to it, Space) it takes the pass back, and its own "Fertig"
  // says how many got their names back.
  void takeBackFromFertig_data() {
    QTest::addColumn<QString>("how");
    QTest::newRow("mouse") << "mouse";
    QTest::newRow("Alt+R") << "alt";
    QTest::newRow("Tab, Space") << "tab";
  }
  void takeBackFromFertig() {
    QFETCH(QString, how);
    TempFolder dir;
    for (const char* n : {"a (1)", "b (2)", "c (3)"}) dir.MakeFile(n);
    form_->Edit1->setText(QString::fromStdString(dir.path()));
    SeenBox first, second;
    QPointer<QTimer> secondReader;
    const QPointer<QTimer> firstReader = ReadBoxThen(first, [&](QMessageBox* box) {
      secondReader = ReadBoxThenEscape(second, box);
      QAbstractButton* back = ButtonOf(box, QStringLiteral("&Rückgängig"));
      if (!back) return QTest::keyClick(box, Qt::Key_Escape);
      if (how == "mouse") {
        QTest::mouseClick(back, Qt::LeftButton);
      } else if (how == "alt") {
        // A mnemonic works in the active window.
        QApplication::setActiveWindow(box);
        QTest::keyClick(box, Qt::Key_R, Qt::AltModifier);
      } else {
        QApplication::setActiveWindow(box);
        for (int tab = 0; tab < 6 && QApplication::focusWidget() != back; ++tab)
          QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : box, Qt::Key_Tab);
        if (QApplication::focusWidget() == back) QTest::keyClick(back, Qt::Key_Space);
        else QTest::keyClick(box, Qt::Key_Escape);
      }
    });
    QTest::mouseClick(form_->Button2, Qt::LeftButton);
    if (secondReader) secondReader->deleteLater();
    QCOMPARE(first.actions, QStringList{QStringLiteral("&Rückgängig")});
    QCOMPARE(first.defaultButton, QStringLiteral("&OK"));
    QVERIFY(second.shown);
    QCOMPARE(second.text, QStringLiteral("Fertig"));
    QCOMPARE(second.informative, QStringLiteral("3 Dateien haben ihren alten Namen wieder."));
    QVERIFY(second.actions.isEmpty());  // an undo is not taken back
    QCOMPARE(dir.Names(), (std::set<std::string>{"a (1)", "b (2)", "c (3)"}));
  }

  // After "OK", Strg+Z in the main window takes the last pass back, also
  // from "Ordner:" that holds the folder the pass wrote there; a pass that
  // renamed nothing offers nothing to take back, and Strg+Z then does not.
  void strgZTakesTheLastPassBack() {
    TempFolder dir;
    for (const char* n : {"a (1)", "b (2)"}) dir.MakeFile(n);
    form_->Edit1->setText(QString::fromStdString(dir.path()));
    const SeenBox pass = PressStart();
    QCOMPARE(pass.actions, QStringList{QStringLiteral("&Rückgängig")});
    QCOMPARE(dir.Names(), (std::set<std::string>{"a (001)", "b (002)"}));
    QApplication::setActiveWindow(form_.get());
    form_->Edit1->setFocus();
    SeenBox undo;
    const QPointer<QTimer> reader = ReadBoxThenEscape(undo);
    QTest::keyClick(form_->Edit1, Qt::Key_Z, Qt::ControlModifier);
    if (reader) reader->deleteLater();
    QCOMPARE(undo.informative, QStringLiteral("2 Dateien haben ihren alten Namen wieder."));
    QCOMPARE(dir.Names(), (std::set<std::string>{"a (1)", "b (2)"}));
    // Taken back: nothing is left for Strg+Z; a pass that renames nothing offers no way back.
    QApplication::setActiveWindow(form_.get());
    SeenBox none;
    QPointer<QTimer> noReader = ReadBoxThenEscape(none);
    QTest::keyClick(form_.get(), Qt::Key_Z, Qt::ControlModifier);
    QTest::qWait(50);
    if (noReader) noReader->deleteLater();
    QVERIFY(!none.shown);
    form_->SpinEdit1->setValue(0);
    const SeenBox nothing = PressStart();
    QVERIFY(nothing.actions.isEmpty());
    QCOMPARE(dir.Names(), (std::set<std::string>{"a (1)", "b (2)"}));
  }

  // A file whose old name another program took between the pass and the
  // undo keeps its new name; the other program's file stays as it is; the
  // rest go back, and the box names the one that could not. A second
  // Strg+Z, once the name is free, takes that one back too.
  void aFileWhoseOldNameIsTakenKeepsItsNewName() {
    TempFolder dir;
    for (const char* n : {"a (1)", "b (2)", "c (3)"}) dir.MakeFile(n);
    form_->Edit1->setText(QString::fromStdString(dir.path()));
    PressStart();
    dir.Write("b (2)", "another program's");
    QApplication::setActiveWindow(form_.get());
    SeenBox undo;
    QPointer<QTimer> reader = ReadBoxThenEscape(undo);
    QTest::keyClick(form_.get(), Qt::Key_Z, Qt::ControlModifier);
    if (reader) reader->deleteLater();
    QCOMPARE(undo.icon, QMessageBox::Warning);
    QCOMPARE(undo.informative, QStringLiteral("2 Dateien haben ihren alten Namen wieder.\n"
                                              "1 Datei konnte ihren alten Namen nicht wiederbekommen."));
    QCOMPARE(undo.detailed, QStringLiteral("b (002) → b (2): Eine Datei oder ein Ordner mit dem neuen Namen "
                                           "existiert bereits"));
    QCOMPARE(undo.actions, QStringList{QStringLiteral("&Rückgängig")});  // to try it again
    QCOMPARE(dir.Read("b (2)"), "another program's");
    QCOMPARE(dir.Names(), (std::set<std::string>{"a (1)", "b (002)", "b (2)", "c (3)"}));
    std::filesystem::remove(dir / "b (2)");
    QApplication::setActiveWindow(form_.get());
    SeenBox again;
    reader = ReadBoxThenEscape(again);
    QTest::keyClick(form_.get(), Qt::Key_Z, Qt::ControlModifier);
    if (reader) reader->deleteLater();
    QCOMPARE(again.informative, QStringLiteral("1 Datei hat ihren alten Namen wieder."));
    QCOMPARE(dir.Names(), (std::set<std::string>{"a (1)", "b (2)", "c (3)"}));
  }

  // A pass stopped with "Abbrechen" is taken back as far as it got.
  void aStoppedPassIsTakenBackAsFarAsItGot() {
    TempFolder dir;
    constexpr int kFiles = 200;
    for (int i = 1; i <= kFiles; ++i) dir.MakeFile("f (" + std::to_string(i) + ")");
    form_->Edit1->setText(QString::fromStdString(dir.path()));
    form_->SpinEdit1->setValue(4);
    const nullvor::PosixSyscalls saved = nullvor::Syscalls();
    nullvor::Syscalls().renameat2 = SlowRenameat2;
    auto progress = [this] { return form_->findChild<QProgressDialog*>(); };
    When([&] { return progress() && progress()->isVisible() && progress()->labelText().contains(u" von "); },
         [&] {
           for (QAbstractButton* b : progress()->findChildren<QAbstractButton*>())
             if (b->text() == QStringLiteral("Abbrechen")) QTest::mouseClick(b, Qt::LeftButton);
         });
    SeenBox stopped, undo;
    QPointer<QTimer> undoReader;
    const QPointer<QTimer> reader = ReadBoxThen(stopped, [&](QMessageBox* box) {
      undoReader = ReadBoxThenEscape(undo, box);
      if (QAbstractButton* back = ButtonOf(box, QStringLiteral("&Rückgängig")))
        QTest::mouseClick(back, Qt::LeftButton);
      else
        QTest::keyClick(box, Qt::Key_Escape);
    });
    QTest::mouseClick(form_->Button2, Qt::LeftButton);
    if (undoReader) undoReader->deleteLater();
    nullvor::Syscalls() = saved;
    const QRegularExpressionMatch m =
        QRegularExpression(QStringLiteral("^Abgebrochen nach (\\d+) von 200 Dateien")).match(stopped.informative);
    QVERIFY2(m.hasMatch(), qPrintable(stopped.informative));
    QVERIFY(m.captured(1).toInt() > 0);
    const QString back = m.captured(1) == "1" ? QStringLiteral(" Datei hat ihren alten Namen wieder.")
                                              : QStringLiteral(" Dateien haben ihren alten Namen wieder.");
    QCOMPARE(undo.informative, m.captured(1) + back);
    std::set<std::string> all;
    for (int i = 1; i <= kFiles; ++i) all.insert("f (" + std::to_string(i) + ")");
    QCOMPARE(dir.Names(), all);
  }

  void unexpectedFailureLetsTheUserGoOn() {
    QStringList buttons;
    QString title;
    WhenModal([&](QWidget* w) {
      auto* box = qobject_cast<QMessageBox*>(w);
      if (!box) return;
      title = box->windowTitle();
      for (QAbstractButton* b : box->buttons()) buttons << b->text();
      box->defaultButton()->click();
    });
    QSignalSpy quits(qApp, &QCoreApplication::aboutToQuit);
    RunGuarded(form_.get(), [] { throw std::runtime_error("kaputt"); });
    QCOMPARE(title, QStringLiteral("Nullvor"));
    QCOMPARE(buttons, (QStringList{QStringLiteral("&Weiter"), QStringLiteral("Programm &beenden")}));
    QVERIFY(form_->isVisible());
  }

 private:
  // Clicks "Start" and reads the box it shows, if any.
  SeenBox PressStart() {
    SeenBox seen;
    const QPointer<QTimer> reader = ReadBoxThenEscape(seen);
    QTest::mouseClick(form_->Button2, Qt::LeftButton);
    if (reader) reader->deleteLater();  // no box came
    return seen;
  }

  TempFolder config_;
  std::unique_ptr<TForm1> form_;
};

QTEST_MAIN(WindowTest)
#include "window_test.moc"

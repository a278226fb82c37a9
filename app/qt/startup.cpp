#include "startup.h"

#include <QApplication>
#include <QDir>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#include <cstdio>
#include <cstdlib>
#include <utility>
#include <vector>

namespace {

// The details switch reads as in the Windows window and the documents;
// Qt's catalogue adds "...", which promises a dialog that never comes.
class DetailsWording : public QTranslator {
 public:
  using QTranslator::QTranslator;
  bool isEmpty() const override { return false; }
  QString translate(const char* context, const char* source, const char* disambiguation, int n) const override {
    Q_UNUSED(disambiguation);
    Q_UNUSED(n);
    if (qstrcmp(context, "QMessageBox") != 0) return {};
    if (qstrcmp(source, "Show Details...") == 0) return QStringLiteral("Details einblenden");
    if (qstrcmp(source, "Hide Details...") == 0) return QStringLiteral("Details ausblenden");
    return {};
  }
};

struct HeldMessage {
  QtMsgType type;
  QByteArray category;
  QString text;
};
QtMessageHandler passOn = nullptr;
bool holding = false;
std::vector<HeldMessage> held;

void HoldOrExplain(QtMsgType type, const QMessageLogContext& context, const QString& text) {
  if (type == QtFatalMsg) {
    std::fputs(
        "nullvor: Das Fenster kann nicht geöffnet werden: Es ist keine grafische Sitzung erreichbar "
        "(weder DISPLAY noch WAYLAND_DISPLAY führt zu einer).\n",
        stderr);
    std::_Exit(kNoDisplay);
  }
  held.push_back({type, QByteArray(context.category ? context.category : ""), text});
}

}  // namespace

StartInGerman::StartInGerman() {
  holding = true;
  passOn = qInstallMessageHandler(HoldOrExplain);
}

StartInGerman::~StartInGerman() { Started(); }

void StartInGerman::Started() {
  if (!std::exchange(holding, false)) return;
  qInstallMessageHandler(passOn);
  for (const HeldMessage& m : held) {
    const QMessageLogContext context(nullptr, 0, nullptr, m.category.isEmpty() ? nullptr : m.category.constData());
    qt_message_output(m.type, context, m.text);
  }
  held.clear();
}

void SetUpApplication(QApplication& app) {
  // The title of the message boxes and the program's name in the desktop;
  // not a display name, which X11 would append to the window's caption.
  QApplication::setApplicationName(QStringLiteral("Nullvor"));
  // Named as the desktop entry, which is named as the AppStream component:
  // on Wayland the desktop finds the entry, its name and icon, by it.
  QGuiApplication::setDesktopFileName(QStringLiteral("org.nullvor.Nullvor"));

  // The program speaks German whatever the system's language, Qt's own
  // dialogs too (the chooser, the details button of the boxes). The package
  // brings Qt's German catalogue along, so that they do so without Qt's
  // translations installed; Qt's own folder serves a program run from its
  // build tree.
  const QString shipped = QDir::cleanPath(QCoreApplication::applicationDirPath() +
                                          QStringLiteral("/" NULLVOR_QT_CATALOGUE_FROM_PROGRAM));
  const QLocale german(QLocale::German, QLocale::Germany);
  auto* qtTexts = new QTranslator(&app);
  for (const QString& folder : {shipped, QLibraryInfo::path(QLibraryInfo::TranslationsPath)}) {
    if (qtTexts->load(german, QStringLiteral("qtbase"), QStringLiteral("_"), folder)) {
      QApplication::installTranslator(qtTexts);
      break;
    }
  }
  // Installed last, so asked first.
  QApplication::installTranslator(new DetailsWording(&app));
}

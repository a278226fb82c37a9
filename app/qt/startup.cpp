#include "startup.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

void SetUpApplication(QApplication& app) {
  // The title of the message boxes and the program's name in the desktop;
  // not a display name, which X11 would append to the window's caption.
  QApplication::setApplicationName(QStringLiteral("Nullvor"));
  QGuiApplication::setDesktopFileName(QStringLiteral("nullvor"));

  // Qt's own dialog texts in the system's language, where installed.
  auto* qtTexts = new QTranslator(&app);
  if (qtTexts->load(QLocale::system(), QStringLiteral("qtbase"), QStringLiteral("_"),
                    QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
    QApplication::installTranslator(qtTexts);
}

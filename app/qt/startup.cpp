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

  // The program speaks German whatever the system's language, Qt's own
  // dialogs too (the chooser, the details button of the boxes).
  auto* qtTexts = new QTranslator(&app);
  if (qtTexts->load(QLocale(QLocale::German, QLocale::Germany), QStringLiteral("qtbase"), QStringLiteral("_"),
                    QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
    QApplication::installTranslator(qtTexts);
}

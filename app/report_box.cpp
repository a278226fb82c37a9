/*
 * Turns a pass's report into German text for a modal box, and catches what a handler throws.
 * ShowFertig asks ReportSummary first: an empty summary leaves the plain box, any other makes it a
 * warning, with ReportDetails filling the part that unfolds. RunGuarded stands apart and shares no
 * state with them.
 */
#include "report_box.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>

#include <exception>

#include "reasons.h"

namespace {

constexpr int kMostDetailLines = 1000;  // past that a text box only gets slow

QString Bytes(std::string_view name) {
  // For display only: bytes that are no UTF-8 show as U+FFFD.
  return QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()));
}
QString Utf8(const std::string& text) { return QString::fromStdString(text); }

// A message box centred on the screen; Qt would centre it on the window
// it is modal for.
class ScreenCentredBox : public QMessageBox {
 protected:
  void showEvent(QShowEvent* event) override {
    QMessageBox::showEvent(event);  // sizes the box, then places it
    // Has to follow the base call, since the offset is half the final size: with the available
    // area centred at (960, 540), a box of 400 by 200 has its own centre at (199, 99) and moves to
    // (761, 441).
    if (const QScreen* s = screen()) move(s->availableGeometry().center() - rect().center());
  }
};

}  // namespace

QString ReportSummary(const nullvor::PassReport& report) {
  QStringList lines;
  if (report.ListError) {
    lines << QStringLiteral("Der Ordner „%1“ konnte nicht gelesen werden: %2.")
                 .arg(Bytes(report.Folder), Utf8(nullvor::GermanFolderReason(report.ListError)));
  }
  // Without a failure or a list error nothing is added, however many files were renamed, and the
  // empty result tells ShowFertig that all went well.
  if (!report.Failures.empty() || (report.ListError && report.Renamed > 0)) {
    const std::size_t renamed = report.Renamed, failed = report.Failures.size();
    lines << (renamed == 1 ? QStringLiteral("1 Datei wurde umbenannt.")
                           : QStringLiteral("%1 Dateien wurden umbenannt.").arg(renamed));
    if (failed > 0)
      lines << (failed == 1 ? QStringLiteral("1 Datei konnte nicht umbenannt werden.")
                            : QStringLiteral("%1 Dateien konnten nicht umbenannt werden.").arg(failed));
  }
  return lines.join(u'\n');
}

QString ReportDetails(const nullvor::PassReport& report) {
  QStringList lines;
  for (const nullvor::RenameFailure& f : report.Failures) {
    // Of 1200 failures the first 1000 get a line and the next becomes "… und 200 weitere.";
    // exactly 1000 end without it.
    if (lines.size() == kMostDetailLines) {
      lines << QStringLiteral("… und %1 weitere.").arg(report.Failures.size() - kMostDetailLines);
      break;
    }
    // One arg() call fills all three places at once; chained calls would also replace a "%2"
    // inside a file name.
    lines << QStringLiteral("%1 → %2: %3")
                 .arg(Bytes(f.Name), Bytes(f.NewName), Utf8(nullvor::GermanRenameReason(f.Error)));
  }
  return lines.join(u'\n');
}

void ShowFertig(const nullvor::PassReport& report) {
  ScreenCentredBox box;
  box.setWindowModality(Qt::ApplicationModal);
  box.setWindowTitle(QApplication::applicationName());
  box.setText(QStringLiteral("Fertig"));
  QPushButton* ok = box.addButton(QStringLiteral("&OK"), QMessageBox::AcceptRole);
  box.setDefaultButton(ok);
  box.setEscapeButton(ok);
  const QString summary = ReportSummary(report);
  if (!summary.isEmpty()) {
    box.setIcon(QMessageBox::Warning);
    box.setInformativeText(summary);
    box.setDetailedText(ReportDetails(report));
  }
  box.exec();
}

void RunGuarded(QWidget* parent, const std::function<void()>& work) {
  QString what;
  try {
    work();
    return;
  } catch (const std::exception& e) {
    what = QString::fromLocal8Bit(e.what());
  } catch (...) {
    what = QStringLiteral("unbekannte Ausnahme");
  }
  QMessageBox box(QMessageBox::Critical, QApplication::applicationName(),
                  QStringLiteral("Ein unerwarteter Fehler ist aufgetreten."), QMessageBox::NoButton,
                  parent);
  box.setInformativeText(what);
  QPushButton* goOn = box.addButton(QStringLiteral("&Weiter"), QMessageBox::AcceptRole);
  QPushButton* end = box.addButton(QStringLiteral("Programm &beenden"), QMessageBox::DestructiveRole);
  box.setDefaultButton(goOn);
  box.setEscapeButton(goOn);
  box.exec();
  // This only tells the event loop to end with status 1; control still returns to the caller
  // first.
  if (box.clickedButton() == end) QApplication::exit(1);
}

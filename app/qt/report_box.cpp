#include "report_box.h"

#include <QApplication>
#include <QCollator>
#include <QFontMetrics>
#include <QGridLayout>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>

#include <algorithm>
#include <exception>
#include <memory>

#include "report_text.h"

namespace {

constexpr std::size_t kMostDetailEntries = 1000;  // past that a text box only gets slow
constexpr int kReportWidth = 560;

// For display only: bytes that are no UTF-8 show as U+FFFD.
QString Shown(const std::string& text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// Names as a German file manager sorts them: case aside, numbers by value.
nullvor::NameOrder GermanNameOrder() {
  auto collator = std::make_shared<QCollator>(QLocale(QLocale::German, QLocale::Germany));
  collator->setNumericMode(true);
  collator->setCaseSensitivity(Qt::CaseInsensitive);
  return [collator](std::string_view a, std::string_view b) {
    return collator->compare(QString::fromUtf8(a.data(), static_cast<qsizetype>(a.size())),
                             QString::fromUtf8(b.data(), static_cast<qsizetype>(b.size()))) < 0;
  };
}

// A message box centred on the screen; Qt would centre it on the window
// it is modal for.
class ScreenCentredBox : public QMessageBox {
 protected:
  void showEvent(QShowEvent* event) override {
    QMessageBox::showEvent(event);  // sizes the box, then places it
    if (const QScreen* s = screen()) move(s->availableGeometry().center() - rect().center());
  }
};

}  // namespace

Chosen ShowFertig(const nullvor::PassReport& report, bool offerUndo, bool undo) {
  ScreenCentredBox box;
  box.setWindowModality(Qt::ApplicationModal);
  box.setWindowTitle(QApplication::applicationName());
  box.setText(QStringLiteral("Fertig"));
  QPushButton* ok = box.addButton(QStringLiteral("&OK"), QMessageBox::AcceptRole);
  QPushButton* back = offerUndo ? box.addButton(Shown(nullvor::kUndoButton), QMessageBox::ActionRole) : nullptr;
  box.setDefaultButton(ok);
  box.setEscapeButton(ok);
  const QString summary = Shown(undo ? nullvor::UndoSummary(report) : nullvor::ReportSummary(report));
  if (!summary.isEmpty()) {
    if (!undo || !report.Failures.empty() || report.Stopped || report.ListError) box.setIcon(QMessageBox::Warning);
    box.setInformativeText(summary);
    if (!report.Failures.empty())
      box.setDetailedText(Shown(nullvor::ReportDetails(report, kMostDetailEntries, GermanNameOrder())));
  }
  // Wide enough that "name → new name: reason" reads in a line or two, not
  // a column of fragments; and always for the title in the window manager's
  // caption, which, bolder and beside its buttons, needs more than the text.
  QFont caption = box.font();
  caption.setBold(true);
  const QFontMetrics metrics(caption);
  const int titleWidth = metrics.horizontalAdvance(box.windowTitle()) * 3 / 2 + 8 * metrics.height();
  const int width = std::max(summary.isEmpty() ? 0 : kReportWidth, titleWidth);
  if (auto* grid = qobject_cast<QGridLayout*>(box.layout()))
    grid->addItem(new QSpacerItem(width, 0, QSizePolicy::Minimum, QSizePolicy::Expanding), grid->rowCount(), 0, 1,
                  grid->columnCount());
  box.exec();
  return back != nullptr && box.clickedButton() == back ? Chosen::TakeBack : Chosen::Ok;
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
  if (box.clickedButton() == end) QApplication::exit(1);
}

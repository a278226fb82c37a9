/*
 * A spin box that leaves both questions, which characters may be typed and what number a text
 * means, to spin_rule.h.
 */
#include "tspinedit.h"

#include "spin_rule.h"

TSpinEdit::TSpinEdit(QWidget* parent) : QSpinBox(parent) {
  setRange(0, 100);
  setSingleStep(1);
}

namespace {

std::u16string_view View(const QString& text) {
  return {reinterpret_cast<const char16_t*>(text.utf16()), static_cast<std::size_t>(text.size())};
}

}  // namespace

QValidator::State TSpinEdit::validate(QString& input, int& /*pos*/) const {
  for (const QChar c : input)
    if (!nullvor::SpinTakes(c.unicode())) return QValidator::Invalid;
  // Intermediate lets the text stand for further typing, where Invalid would refuse the keystroke.
  return nullvor::SpinValue(View(input), minimum(), maximum()) ? QValidator::Acceptable : QValidator::Intermediate;
}

int TSpinEdit::valueFromText(const QString& text) const {
  return nullvor::SpinValue(View(text), minimum(), maximum()).value_or(value());
}

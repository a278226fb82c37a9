/*
 * Edits a whole number from 0 to 100: digits and signs may be typed freely, and a figure outside
 * the range is pulled to its nearer end only when the text is read as a value.
 */
#include "tspinedit.h"

TSpinEdit::TSpinEdit(QWidget* parent) : QSpinBox(parent) {
  setRange(0, 100);
  setSingleStep(1);
}

namespace {

// Optional sign, then at least one digit.
bool IsNumber(const QString& text) {
  qsizetype i = 0;
  if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) ++i;
  if (i == text.size()) return false;
  for (; i < text.size(); ++i)
    if (text[i] < u'0' || text[i] > u'9') return false;
  return true;
}

}  // namespace

QValidator::State TSpinEdit::validate(QString& input, int& /*pos*/) const {
  for (const QChar c : input)
    if (!(c >= u'0' && c <= u'9') && c != u'+' && c != u'-') return QValidator::Invalid;
  // Intermediate lets typing go on: the empty text, a lone "-", or "5-".
  return IsNumber(input) ? QValidator::Acceptable : QValidator::Intermediate;
}

int TSpinEdit::valueFromText(const QString& text) const {
  // Unfinished text leaves the number as it was.
  if (!IsNumber(text)) return value();
  const bool negative = text[0] == u'-';
  qint64 magnitude = 0;
  for (const QChar c : text) {
    if (c < u'0' || c > u'9') continue;
    // Any number of digits: saturate far beyond the range instead of overflowing.
    magnitude = std::min<qint64>(magnitude * 10 + (c.unicode() - u'0'), 1'000'000'000);
  }
  const qint64 v = negative ? -magnitude : magnitude;
  // "250" gives 100, "-7" gives 0.
  return static_cast<int>(std::clamp<qint64>(v, minimum(), maximum()));
}

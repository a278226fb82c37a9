// The digit-count field: a spin box whose value follows every keystroke,
// pulled into its range, while the typed text stays as typed until the
// field loses the focus.
#pragma once

#include <QSpinBox>

class TSpinEdit : public QSpinBox {
  Q_OBJECT

 public:
  // The range 0 to 100 and step 1 are this control's defaults.
  explicit TSpinEdit(QWidget* parent = nullptr);

 protected:
  // Only digits, "+" and "-" can be typed. A text that reads as a number,
  // however far out of range, is taken; an empty text or a lone sign keeps
  // the previous value.
  QValidator::State validate(QString& input, int& pos) const override;
  int valueFromText(const QString& text) const override;
};

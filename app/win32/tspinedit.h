// The digit-count field: an edit with an up-down control in its right end.
// Its value follows every change of the text, pulled into its range; the
// text is rewritten to the value when the field loses the focus. The rules
// are the same as the Linux window's (spin_rule.h).
#pragma once

#include <windows.h>

class TSpinEdit {
 public:
  // The range 0 to 100 and the step 1 are this control's defaults.
  static constexpr int MinValue = 0, MaxValue = 100, Increment = 1;

  // Creates the edit at `bounds` (arrows included) with ids `id` and
  // `id + 1`, the window drawn at `dpi`.
  void Create(HWND parent, int id, const RECT& bounds, int value, UINT dpi);

  // Moves both to `bounds`, with arrows sized for `dpi`, as at a change of DPI.
  void Place(const RECT& bounds, UINT dpi);

  HWND Handle() const { return edit_; }
  HWND UpDown() const { return upDown_; }
  int Value() const { return value_; }
  void SetValue(int value);

  // From the parent's window procedure: the edit's EN_CHANGE and
  // EN_KILLFOCUS, and the up-down's UDN_DELTAPOS (true: handled).
  void TextChanged();
  void FocusLost();
  bool Step(int delta);

 private:
  static LRESULT CALLBACK EditProc(HWND window, UINT message, WPARAM w, LPARAM l, UINT_PTR id,
                                   DWORD_PTR self);
  void Show();

  HWND edit_ = nullptr;
  HWND upDown_ = nullptr;
  int value_ = 0;
};

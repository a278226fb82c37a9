// The digit-count field's rules, the same in both windows: which characters
// it takes from the keyboard, what value a typed text gives, and one step.
#pragma once

#include <optional>
#include <string_view>

namespace nullvor {

// Digits, "+" and "-". Backspace and tab are keys, not text, and always work.
bool SpinTakes(char16_t c);

// The value a text gives, pulled into min..max: an optional sign, then one
// or more digits, however many. None for any other text (empty, a lone
// sign), which leaves the field's previous value in force.
std::optional<int> SpinValue(std::u16string_view text, int min, int max);

// An arrow or the up/down key: one step, never leaving min..max.
int SpinStep(int value, int delta, int min, int max);

}  // namespace nullvor

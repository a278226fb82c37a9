/*
 * Pure functions for a number field: they filter characters, parse text and step a value. min must
 * not exceed max, as std::clamp requires.
 */
#include "spin_rule.h"

#include <algorithm>

namespace nullvor {

bool SpinTakes(char16_t c) { return (c >= u'0' && c <= u'9') || c == u'+' || c == u'-'; }

std::optional<int> SpinValue(std::u16string_view text, int min, int max) {
  const bool negative = !text.empty() && text.front() == u'-';
  if (!text.empty() && (text.front() == u'+' || negative)) text.remove_prefix(1);
  // Catches an empty text and a lone sign alike, the sign being off by now.
  if (text.empty()) return std::nullopt;
  long long magnitude = 0;
  for (const char16_t c : text) {
    if (c < u'0' || c > u'9') return std::nullopt;
    // Saturates far beyond any range instead of overflowing.
    magnitude = std::min(magnitude * 10 + (c - u'0'), 1'000'000'000'000LL);
  }
  return static_cast<int>(std::clamp<long long>(negative ? -magnitude : magnitude, min, max));
}

int SpinStep(int value, int delta, int min, int max) {
  // Added as long long, so the sum cannot overflow int before it is clamped.
  return static_cast<int>(std::clamp<long long>(static_cast<long long>(value) + delta, min, max));
}

}  // namespace nullvor

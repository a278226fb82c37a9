#include "name_analysis.h"

#include <algorithm>
#include <cstdint>
#include <limits>

namespace nullvor {

NameParts SplitName(std::string_view name) {
  // One backward scan; the part boundaries are where the state moves.
  ScanState state = ScanState::ssSuffix;
  std::size_t suffixStart = 0;  // holds for a name without ")"
  std::size_t numberStart = 0;  // holds when no "(" precedes the ")"
  for (std::size_t i = name.size(); i-- > 0;) {
    const char c = name[i];
    if (state == ScanState::ssNumber && c == '(') {
      numberStart = i + 1;  // the "(" itself is the last byte of Prefix
      state = ScanState::ssPrefix;
      break;  // every byte from here on belongs to Prefix
    }
    if (state == ScanState::ssSuffix && c == ')') {
      suffixStart = i;  // the ")" itself is the first byte of Suffix
      state = ScanState::ssNumber;
    }
  }
  if (state == ScanState::ssSuffix) return {{}, {}, name};
  return {name.substr(0, numberStart),
          name.substr(numberStart, suffixStart - numberStart),
          name.substr(suffixStart)};
}

namespace {

int DigitValue(char c, unsigned base) {
  int d = -1;
  if (c >= '0' && c <= '9') d = c - '0';
  else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
  else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
  return d >= 0 && static_cast<unsigned>(d) < base ? d : -1;
}

}  // namespace

bool IsIntegerText(std::string_view text) {
  if (text.size() > 255) return false;
  std::size_t i = 0;
  const std::size_t n = text.size();
  while (i < n && (text[i] == ' ' || text[i] == '\t')) ++i;
  bool negative = false;
  if (i < n && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  unsigned base = 10;
  if (i < n) {
    const char c = text[i];
    if (c == '$' || c == 'x' || c == 'X') {
      base = 16;
      i += 1;
    } else if (c == '0' && i + 1 < n && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
      base = 16;
      i += 2;
    } else if (c == '%') {
      base = 2;
      i += 1;
    } else if (c == '&') {
      base = 8;
      i += 1;
    }
  }
  if (i == n) return false;  // no digit at all

  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  const std::uint64_t limit = base != 10 ? kMax
                              : negative ? std::uint64_t{1} << 63
                                         : (std::uint64_t{1} << 63) - 1;
  const std::uint64_t maxBeforeDigit = kMax / base;  // once: a division per digit is slow
  std::uint64_t magnitude = 0;
  for (; i < n; ++i) {
    const int d = DigitValue(text[i], base);
    if (d < 0) return false;
    const auto digit = static_cast<std::uint64_t>(d);
    if (magnitude > maxBeforeDigit || magnitude * base > limit - digit) return false;
    magnitude = magnitude * base + digit;
  }
  return true;
}

std::optional<std::string> PaddedName(std::string_view name, int digitCount) {
  const NameParts parts = SplitName(name);
  if (!IsIntegerText(parts.NumberText)) return std::nullopt;
  if (digitCount <= 0 || parts.NumberText.size() >= static_cast<std::size_t>(digitCount))
    return std::nullopt;
  const std::size_t zeros = static_cast<std::size_t>(digitCount) - parts.NumberText.size();
  std::string result;
  result.reserve(name.size() + zeros);
  result.append(parts.Prefix).append(zeros, '0').append(parts.NumberText).append(parts.Suffix);
  return result;
}

bool PadsTo(std::string_view shorter, std::string_view longer) {
  // As PaddedName would give it, compared in place: the zeros go in right
  // before the number text, which has no parenthesis to move the split.
  if (longer.size() <= shorter.size()) return false;
  const NameParts parts = SplitName(shorter);
  const std::size_t at = parts.Prefix.size(), zeros = longer.size() - shorter.size();
  return parts.NumberText.size() + zeros <= static_cast<std::size_t>(kMaxDigitCount) &&
         longer.compare(0, at, shorter, 0, at) == 0 &&
         longer.substr(at, zeros).find_first_not_of('0') == std::string_view::npos &&
         longer.substr(at + zeros) == shorter.substr(at) && IsIntegerText(parts.NumberText);
}

}  // namespace nullvor

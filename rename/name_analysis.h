// Name analysis: how one file name is cut up and whether it is renamed.
//
// Names are byte strings, never decoded: "(" and ")" are single bytes in
// every encoding a name can come in, so a byte-wise scan never cuts a
// character. Nothing here touches the file system.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace nullvor {

enum class ScanState {
  ssSuffix = 0,
  ssNumber = 1,
  ssPrefix = 2
};

// The three parts of one name, as views into it; joined in this order they
// give the name back.
struct NameParts {
  std::string_view Prefix;
  std::string_view NumberText;
  std::string_view Suffix;
};

// Cuts a name at its last ")" and the last "(" before it. `Suffix` starts
// with that ")", `Prefix` ends with that "("; a name without ")" is all
// `Suffix`, and without a "(" before the ")" `Prefix` is empty.
NameParts SplitName(std::string_view name);

// True exactly when `text` is an integer: leading blanks or tabs, at most
// one sign, at most one base mark ($ x X 0x 0X hex, % binary, & octal), then
// digits of that base to the end, with a 64-bit magnitude limit; 255 bytes
// at most.
bool IsIntegerText(std::string_view text);

inline constexpr int kMaxDigitCount = 100;

// The name `name` is to get with `digitCount` digits, or none when it keeps
// its name: no integer in its last parentheses, or already long enough.
// The number text is padded as it stands, with "0" in front.
std::optional<std::string> PaddedName(std::string_view name, int digitCount);

// Whether `longer` is what padding gives `shorter`: the same name with
// zeros put in front of its number text.
bool PadsTo(std::string_view shorter, std::string_view longer);

}  // namespace nullvor

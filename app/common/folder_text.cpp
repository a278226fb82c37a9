/*
 * Turns a typed or pasted text into a folder path, or into an error code that says why it names
 * none. ByTheRule trims the text, then sends a file address to FromFileAddress, refuses any other
 * scheme, or expands a leading tilde. FolderOfText wraps that and, where '/' separates, lets a
 * directory that exists under the exact text win. The codes have a category of their own, by which
 * GermanFolderTextReason tells them from system errors.
 */
#include "folder_text.h"

#include <filesystem>
#include <optional>

namespace nullvor {

namespace {

// Starts at 1 because an error_code of value 0 tests as false, and whyNot is tested that way.
enum class FolderTextError { OtherScheme = 1,
                             OtherMachine,
                             BadEncoding };

class FolderTextCategory : public std::error_category {
 public:
  const char* name() const noexcept override { return "nullvor folder text"; }
  std::string message(int code) const override {
    switch (static_cast<FolderTextError>(code)) {
      case FolderTextError::OtherScheme: return "an address of a kind that names no folder";
      case FolderTextError::OtherMachine: return "a file address of another machine";
      case FolderTextError::BadEncoding: return "a file address whose %-escapes are broken";
    }
    return "unknown";
  }
};

const std::error_category& Category() {
  // One shared instance, since error categories compare equal by address only.
  static const FolderTextCategory category;
  return category;
}

std::error_code Code(FolderTextError e) { return {static_cast<int>(e), Category()}; }

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

bool IsAsciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// The scheme of an address "scheme://...", or nothing. Two letters at
// least, so that a drive "C:" is never one.
std::optional<std::string> SchemeOf(std::string_view text) {
  const std::size_t colon = text.find("://");
  if (colon == std::string_view::npos || colon < 2 || !IsAsciiLetter(text[0])) return std::nullopt;
  std::string scheme;
  for (char c : text.substr(0, colon)) {
    const bool fits = IsAsciiLetter(c) || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
    if (!fits) return std::nullopt;
    scheme += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  }
  return scheme;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::optional<std::string> PercentDecoded(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    // Both digits must lie inside the text. A failed high digit makes low -1 as well, so the one
    // test below catches short and broken escapes alike. "%41" gives 4 * 16 + 1 = 65, an "A".
    const int high = i + 2 < text.size() ? HexValue(text[i + 1]) : -1;
    const int low = high >= 0 ? HexValue(text[i + 2]) : -1;
    // A NUL would cut the path short where the system reads it.
    if (low < 0 || (high == 0 && low == 0)) return std::nullopt;
    out += static_cast<char>(high * 16 + low);
    i += 2;
  }
  return out;
}

MeantFolder FromFileAddress(std::string_view rest, const FolderTextPlace& place) {
  // rest follows "file://": a host, then the path from its "/".
  const std::size_t slash = rest.find('/');
  const std::string_view host = rest.substr(0, slash);
  const std::string_view path = slash == std::string_view::npos ? std::string_view("/") : rest.substr(slash);
  std::optional<std::string> decoded = PercentDecoded(path);
  if (!decoded) return {{}, Code(FolderTextError::BadEncoding)};
  const bool local = host.empty() || host == "localhost";
  if (place.separator == '/') {
    if (!local) return {{}, Code(FolderTextError::OtherMachine)};
    return {*decoded, {}};
  }
  std::string folder = *decoded;
  // file:///C:/Users: the path is C:/Users.
  if (local && folder.size() >= 3 && folder[0] == '/' && IsAsciiLetter(folder[1]) && folder[2] == ':')
    folder.erase(0, 1);
  else if (!local)
    folder = "//" + std::string(host) + folder;
  // Runs after decoding, so a "/" written as %2F becomes a backslash too.
  for (char& c : folder)
    if (c == '/') c = '\\';
  return {folder, {}};
}

MeantFolder ByTheRule(std::string_view text, const FolderTextPlace& place) {
  text = Trimmed(text);
  // The opening quote's next occurrence must be the last character: "a" "b" is not one quoted
  // whole and keeps its quotes.
  if (text.size() >= 2 && (text.front() == '"' || text.front() == '\'') && text.back() == text.front() &&
      text.find(text.front(), 1) == text.size() - 1)
    text = Trimmed(text.substr(1, text.size() - 2));
  if (const std::optional<std::string> scheme = SchemeOf(text)) {
    MeantFolder meant = *scheme == "file" ? FromFileAddress(text.substr(7), place)
                                          : MeantFolder{{}, Code(FolderTextError::OtherScheme)};
    if (meant.whyNot) meant.folder = std::string(text);
    return meant;
  }
  // "~anna" is left as typed, and so is "~" when home is empty.
  if (place.separator == '/' && !place.home.empty() && !text.empty() && text[0] == '~' &&
      (text.size() == 1 || text[1] == '/'))
    return {place.home + std::string(text.substr(1)), {}};
  return {std::string(text), {}};
}

}  // namespace

MeantFolder FolderOfText(std::string_view text, const FolderTextPlace& place) {
  MeantFolder meant = ByTheRule(text, place);
  // Asked only where the rule changes the text, which is seldom while typing:
  // a look at a stalled share would stall the window.
  if (place.separator == '/' && (meant.whyNot || meant.folder != text)) {
    std::error_code ec;
    // Looks up the raw text, blanks and quotes included. This overload reports trouble through ec
    // instead of throwing, and a failed look counts as no directory.
    if (std::filesystem::is_directory(std::filesystem::path(std::string(text)), ec)) return {std::string(text), {}};
  }
  return meant;
}

std::string GermanFolderTextReason(std::error_code whyNot) {
  // System errors may have the same numbers, so the category has to match before the value is
  // cast.
  if (whyNot.category() != Category()) return {};
  switch (static_cast<FolderTextError>(whyNot.value())) {
    case FolderTextError::OtherScheme: return "Eine Adresse dieser Art führt zu keinem Ordner; nur file:// tut das";
    case FolderTextError::OtherMachine: return "Die Adresse führt zu einem Ordner auf einem anderen Rechner";
    case FolderTextError::BadEncoding:
      return "Die Adresse ist falsch kodiert: ein „%“ ohne zwei Hexziffern danach, oder „%00“";
  }
  return {};
}

}  // namespace nullvor

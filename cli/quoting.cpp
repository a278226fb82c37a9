#include "quoting.h"

#include <cstdio>

#include "wtf8.h"

#ifndef _WIN32
#include <langinfo.h>

#include <cstring>
#endif

namespace nullvor {

Quoting TerminalQuoting() {
#ifdef _WIN32
  // The console gets UTF-16 and pipes get UTF-8, whatever the code page.
  return {Shell::PowerShell, true};
#else
  return {Shell::Posix, std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0};
#endif
}

namespace {

// Characters a terminal shows wrongly or not at all, though the C library
// may call them printable: the ones Unicode says to draw as nothing
// (bidi controls, zero-width, variation selectors, tags), and blanks that
// look like a space but are none.
bool Misleading(char32_t c) {
  const auto in = [c](char32_t from, char32_t to) { return c >= from && c <= to; };
  return c == 0x00A0 || c == 0x00AD || c == 0x034F || c == 0x061C || in(0x115F, 0x1160) || c == 0x1680 ||
         in(0x17B4, 0x17B5) || in(0x180B, 0x180F) || in(0x2000, 0x200F) || in(0x2028, 0x202F) ||
         in(0x205F, 0x206F) || c == 0x2800 || c == 0x3000 || c == 0x3164 || in(0xFE00, 0xFE0F) || c == 0xFEFF ||
         c == 0xFFA0 || in(0xFFF0, 0xFFFB) || in(0x1BCA0, 0x1BCA3) || in(0x1D173, 0x1D17A) ||
         in(0xE0000, 0xE0FFF);
}

bool Shown(char32_t c) {
  if (c < 0x20 || (c >= 0x7F && c < 0xA0)) return false;                    // controls
  if (c >= 0xD800 && c < 0xE000) return false;                              // lone surrogates
  if ((c >= 0xFDD0 && c < 0xFDF0) || (c & 0xFFFE) == 0xFFFE) return false;  // noncharacters
  return !Misleading(c);
}

// Safe unquoted in the shell's words, also at the start of one.
bool Plain(char32_t c, Shell shell) {
  // PowerShell takes typographic quotes, dashes and blanks past ASCII for
  // its own syntax; the POSIX shells give them no meaning.
  if (c >= 0x80) return shell == Shell::Posix;
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  switch (c) {
    // clang-format off
    case '_': case '.': case '/': case ':': case '-': return true;
    case '+': case ',': case '=': case '@': case '%': return shell == Shell::Posix;
    // clang-format on
    case '\\': return shell == Shell::PowerShell;
    default: return false;
  }
}

// PowerShell takes the typographic quotes for its own.
bool PowerShellSingleQuote(char32_t c) { return c == '\'' || (c >= 0x2018 && c <= 0x201B); }
bool PowerShellDoubleQuote(char32_t c) { return c == '"' || (c >= 0x201C && c <= 0x201E); }

struct Piece {
  char32_t cp;
  std::string_view bytes;
  bool shown;
};

template <typename Each>
void ForEachCharacter(std::string_view text, bool utf8, Each each) {
  for (std::size_t i = 0, n; i < text.size(); i += n) {
    char32_t cp;
    const bool decoded = Wtf8Decode(text.substr(i), cp, n);
    if (!decoded || (!utf8 && cp >= 0x80)) {
      n = decoded ? n : 1;
      // Each byte its own piece: it is written as a byte escape.
      for (std::size_t k = 0; k < n; ++k) each(Piece{0xFFFD, text.substr(i + k, 1), false});
      continue;
    }
    each(Piece{cp, text.substr(i, n), Shown(cp)});
  }
}

void PosixEscape(std::string& out, unsigned char b) {
  switch (b) {
    case '\t': out += "\\t"; return;
    case '\n': out += "\\n"; return;
    case '\r': out += "\\r"; return;
    default: {
      char octal[5];
      std::snprintf(octal, sizeof octal, "\\%03o", b);
      out += octal;
    }
  }
}

// 'a b' as it is; what is no text as $'\ooo' between quoted runs, which
// the shell joins into one word: 'a'$'\n''b'.
std::string PosixQuoted(std::string_view text, bool utf8, bool anyHidden) {
  std::string out;
  if (!anyHidden) {
    out += '\'';
    ForEachCharacter(text, utf8, [&](const Piece& p) {
      if (p.cp == '\'') out += "'\\''";
      else out += p.bytes;
    });
    return out + '\'';
  }
  enum {
    None,
    Quoted,
    Escaped
  } open = None;
  ForEachCharacter(text, utf8, [&](const Piece& p) {
    if (p.shown && p.cp != '\'') {
      if (open == Escaped) out += '\'';
      if (open != Quoted) out += '\'';
      open = Quoted;
      out += p.bytes;
      return;
    }
    if (open == Quoted) out += '\'';
    if (open != Escaped) out += "$'";
    open = Escaped;
    if (p.cp == '\'') out += "\\'";
    else
      for (const char b : p.bytes) PosixEscape(out, static_cast<unsigned char>(b));
  });
  if (open != None) out += '\'';
  return out;
}

// '…' takes everything literally but its own quotes, doubled; "…" is
// needed only for $([char]0x…), the way to write what is no text that
// Windows PowerShell 5.1 reads too (`u{…} came with PowerShell 6).
std::string PowerShellQuoted(std::string_view text, bool utf8, bool anyHidden) {
  std::string out;
  out += anyHidden ? '"' : '\'';
  ForEachCharacter(text, utf8, [&](const Piece& p) {
    if (!anyHidden) {
      if (PowerShellSingleQuote(p.cp)) out += p.bytes;  // doubled
      out += p.bytes;
    } else if (!p.shown) {
      // One [char] is one UTF-16 unit.
      for (const char16_t unit : Utf16ForDisplay(p.bytes)) {
        char code[24];
        std::snprintf(code, sizeof code, "$([char]0x%04X)", static_cast<unsigned>(unit));
        out += code;
      }
    } else {
      if (p.cp == '`' || p.cp == '$' || PowerShellDoubleQuote(p.cp)) out += '`';
      out += p.bytes;
    }
  });
  out += anyHidden ? '"' : '\'';
  return out;
}

// PowerShell reads a word that starts so as a parameter (-x, --%) or a
// number (1kb is 1024, .5 is 0.5), not as the text it is.
bool PowerShellReadsOtherwise(std::string_view text) {
  const char first = text.empty() ? '\0' : text.front();
  return first == '-' || first == '.' || (first >= '0' && first <= '9');
}

}  // namespace

std::string Quoted(std::string_view text, const Quoting& quoting) {
  bool plain = !text.empty() && !(quoting.shell == Shell::PowerShell && PowerShellReadsOtherwise(text)),
       anyHidden = false;
  ForEachCharacter(text, quoting.utf8, [&](const Piece& p) {
    anyHidden |= !p.shown;
    plain &= p.shown && Plain(p.cp, quoting.shell);
  });
  if (plain) return std::string(text);
  return quoting.shell == Shell::Posix ? PosixQuoted(text, quoting.utf8, anyHidden)
                                       : PowerShellQuoted(text, quoting.utf8, anyHidden);
}

std::string Named(std::string_view text, const Quoting& quoting) {
  std::string quoted = Quoted(text, quoting);
  return quoted == text ? "„" + quoted + "“" : quoted;
}

}  // namespace nullvor

// Names as a terminal shows them: every printed name reads back as exactly
// its bytes when pasted into the platform's shell, and nothing in it can
// reorder, hide or forge what the terminal shows.
#pragma once

#include <string>
#include <string_view>

namespace nullvor {

enum class Shell {
  Posix,       // bash, zsh and ksh: '…', and $'…' for what is no text
  PowerShell,  // '…', and "…" with $([char]0x…) for what is no text
};

struct Quoting {
  Shell shell;
  // Whether the terminal reads UTF-8; where it does not, every byte past
  // ASCII is written as an escape.
  bool utf8;
};

// This platform's shell and the terminal's character set, once the
// locale is set up.
Quoting TerminalQuoting();

// `text` as one word of that shell: as it is where that is harmless, else
// quoted.
std::string Quoted(std::string_view text, const Quoting& quoting);

// `text` named in a German sentence: in „…“ where the shell needs no
// quotes for it, else in the shell's own quotes alone, so that it is
// quoted once either way and still reads back as exactly its bytes.
std::string Named(std::string_view text, const Quoting& quoting);

}  // namespace nullvor

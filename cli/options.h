// Every option of nullvor-cli, once. The help and getopt's tables are made
// from these lines; the manual, the README's copy of the help and the bash,
// zsh and fish completions are checked against them by the test command
// (scripts/check_options.py), which reads this file: each entry one
// X(...) with literals only.
//   X(long name, letter or 0, name of its value or nullptr,
//     help: its lines in the help, broken where they break there,
//     summary: its line in a completion)
#pragma once

#include <string>
#include <string_view>

// clang-format off
#define NULLVOR_OPTIONS(X)                                                                          \
  X("digits", 'd', "N",                                                                             \
    "Stellenzahl, 0 bis 100 (Vorgabe: 3); 0 benennt nichts um;\n"                                   \
    "auto: je Ordner so viele, wie seine längste Zahl hat",                                         \
    "Stellenzahl, 0 bis 100 oder auto (Vorgabe: 3)")                                                \
  X("dry-run", 'n', nullptr,                                                                        \
    "nichts umbenennen, nur zeigen, was geschähe",                                                  \
    "nichts umbenennen, nur zeigen, was geschähe")                                                  \
  X("null", '0', nullptr,                                                                           \
    "je Datei ein Datensatz, roh: alt NUL neu NUL Grund NUL",                                       \
    "je Datei ein Datensatz, roh: alt NUL neu NUL Grund NUL")                                       \
  X("records", 0, "DATEI",                                                                          \
    "dieselben Datensätze in die DATEI, die neu angelegt wird;\n"                                   \
    "die Zeilen bleiben, wie sie sind; liegt sie im Ordner\n"                                       \
    "selbst, behält sie ihren Namen",                                                               \
    "dieselben Datensätze in eine neue Datei")                                                      \
  X("quiet", 'q', nullptr,                                                                          \
    "keine Zeile je umbenannter Datei, kein Fortschritt und\n"                                      \
    "keine Zusammenfassung",                                                                        \
    "keine Zeile je umbenannter Datei, kein Fortschritt, keine Zusammenfassung")                    \
  X("undo", 'u', "DATEI",                                                                           \
    "die mit --records oder -0 festgehaltenen Umbenennungen\n"                                      \
    "zurücknehmen (- liest sie von der Standardeingabe)",                                           \
    "die mit --records oder -0 festgehaltenen Umbenennungen zurücknehmen")                          \
  X("help", 'h', nullptr, "diese Hilfe zeigen", "diese Hilfe")                                      \
  X("version", 'V', nullptr, "die Versionsnummer zeigen", "Version")
// clang-format on

namespace nullvor::cli {

struct OptionDefinition {
  const char* name;
  char letter;
  const char* value;
  const char* help;
  const char* summary;
};

#define NULLVOR_OPTION_ENTRY(name, letter, value, help, summary) OptionDefinition{name, letter, value, help, summary},
inline constexpr OptionDefinition kOptions[] = {NULLVOR_OPTIONS(NULLVOR_OPTION_ENTRY)};
#undef NULLVOR_OPTION_ENTRY

// What getopt_long hands back for the option `name`: its letter, or a
// number beyond every letter for one that has none.
constexpr int OptionCode(std::string_view name) {
  int i = 0;
  for (const OptionDefinition& o : kOptions) {
    if (name == o.name) return o.letter != 0 ? o.letter : 0x100 + i;
    ++i;
  }
  throw "no such option";  // a compile error where a constant is asked for
}

// The options' part of the help: each option with its value, its lines
// beside it from the 20th column, or below it where the option is longer.
inline std::string OptionsHelp() {
  constexpr std::size_t kColumn = 19;
  std::string help;
  for (const OptionDefinition& o : kOptions) {
    std::string head = o.letter != 0 ? std::string("  -") + o.letter + ", --" : std::string("      --");
    head += o.name;
    if (o.value != nullptr) head.append(" ").append(o.value);
    help += head;
    if (head.size() < kColumn) help.append(kColumn - head.size(), ' ');
    else help.append("\n").append(kColumn, ' ');
    for (const char* c = o.help; *c != '\0'; ++c) {
      help += *c;
      if (*c == '\n') help.append(kColumn, ' ');
    }
    help += '\n';
  }
  return help;
}

}  // namespace nullvor::cli

/*
 * Turns the program's arguments into an Options, or ends the process with a message. Parse builds
 * getopt's two tables from kOptions, checks each value as getopt_long hands it over, and judges
 * the combination only once all words are read. Errors end in UsageError, directly or through
 * UnknownOption, which works out the offending word from what getopt left behind. Both depend on
 * getopt's globals (optind, optarg, optopt), which are not reset here, so Parse counts on running
 * once per process.
 */
#include "command_line.h"

#include <getopt.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "console.h"
#include "name_analysis.h"
#include "options.h"
#include "renaming_pass.h"
#include "run_state.h"

#ifndef NULLVOR_VERSION
// Must be a string literal when the build sets it, as it is joined to its neighbours at compile
// time; the same holds for the two macros below.
#define NULLVOR_VERSION "unknown"
#endif
#ifndef NULLVOR_HOMEPAGE
#define NULLVOR_HOMEPAGE "https://nullvor.org/"
#endif
#ifndef NULLVOR_FAULTS_TO
#define NULLVOR_FAULTS_TO "nullvor@nullvor.org"
#endif

// An option or a value of one as it was typed: „…“ unless it holds what is
// no text, which is then shown as the shell writes it; no shell's syntax
// matters here, only what the terminal would make of it.
std::string Typed(std::string_view text, const nullvor::Quoting& quoting) {
  // If quoting changes nothing, or only puts single quotes around the text, there was nothing to
  // escape and the text can stand as it is. Any other result means characters had to be rewritten,
  // and Named shows them.
  const std::string plain = nullvor::Quoted(text, {nullvor::Shell::Posix, quoting.utf8});
  const bool onlyText = plain == text || plain == "'" + std::string(text) + "'";
  return onlyText ? "„" + std::string(text) + "“" : nullvor::Named(text, quoting);
}

[[noreturn]] void UsageError(const std::string& message) {
  Write(stderr, std::string(kProgram) + ": " + message + "\nMehr mit „" + kProgram + " --help“.\n");
  // std::exit flushes the C streams but does not unwind the stack, so destructors of the callers'
  // local objects do not run.
  std::exit(kUsageOrFolder);
}

namespace {

void PrintHelp() {
#ifdef _WIN32
  // These pieces are spliced into the one help text below, so both branches must define the same
  // names, and whole-line pieces must end in a newline.
  const std::string shell = "PowerShell sie zurückliest", hidden = "$([char]0x...) in \"...\"";
  const std::string more = "LIESMICH.txt neben dem Programm";
  const std::string redirect =
      "In PowerShell nicht mit -0 und „>“: PowerShell schreibt die Ausgabe\n"
      "umkodiert in die Datei, und die Datensätze gehen verloren.\n";
  const std::string encoding =
      "In eine Datei oder Pipe schreibt es UTF-8; so lesen es cmd mit „chcp 65001“\n"
      "vor „type“ und PowerShell 5.1 mit „Get-Content -Encoding UTF8“ richtig.\n";
  const std::string stops =
      "Rückgabewert: 0 alles umbenannt, 1 manches nicht, 2 Aufruf-, Ordner- oder\n"
      "Ausgabefehler; 130 nach Strg+C, Strg+Untbr oder dem Schließen des Fensters.\n"
      "Dann hält der Lauf nach der laufenden Umbenennung an, nie mitten in einer.\n";
#else
  const std::string shell = "bash, zsh und ksh sie zurücklesen", hidden = "$'\\ooo'";
  const std::string more = "„man nullvor-cli“";
  // Empty here, so the paragraph vanishes from the text without leaving a blank line.
  const std::string encoding;
  const std::string redirect = std::string("Oder für Skripte: ") + kProgram + " -0 -d 3 Fotos > fotos.nullvor\n";
  const std::string stops =
      "Rückgabewert: 0 alles umbenannt, 1 manches nicht, 2 Aufruf-, Ordner- oder\n"
      "Ausgabefehler; 130 nach Strg+C (SIGINT), 143 nach SIGTERM. Ein Signal hält\n"
      "nach der laufenden Umbenennung an, nie mitten in einer.\n";
#endif
  // clang-format off
  Write(stdout, std::string("Aufruf: ") + kProgram + " [OPTIONEN] ORDNER...\n"
      "       " + kProgram + " --undo DATENSÄTZE [-n] [-0] [-q] [--records DATEI]\n"
      "Füllt in jedem ORDNER die Zahl in den letzten Klammern der Dateinamen mit\n"
      "führenden Nullen auf, damit die Dateien richtig sortiert werden:\n"
      "  „Datei (1).dat“ wird zu „Datei (001).dat“.\n"
      "Nur Dateien direkt im Ordner; keine Unterordner; nichts wird überschrieben.\n"
      "\n" + nullvor::cli::OptionsHelp() +
      "\n"
      "Als Zahl gilt der Text in den letzten Klammern so, wie er dasteht: vorn\n"
      "beliebig viele Leerzeichen oder Tabulatoren, höchstens ein Vorzeichen (+ -),\n"
      "höchstens eine Basismarke ($ x X 0x 0X hexadezimal, % binär, & oktal), dann\n"
      "nur Ziffern dieser Basis, bis 64 Bit. Die Nullen kommen vor den ganzen Text:\n"
      "„b (-5).txt“ wird zu „b (0-5).txt“, „c ( 7).txt“ zu „c (0 7).txt“,\n"
      "„f ($A).txt“ zu „f (0$A).txt“. Keine Zahl steht in „(1.5)“, „(1e3)“,\n"
      "„(1 000)“ oder „(a)“.\n"
      "\n"
      "Ausgabe: je umbenannter Datei „alt -> neu“; was nicht umbenannt werden\n"
      "konnte, mit Grund auf der Fehlerausgabe.\n"
      "Namen stehen so da, wie " + shell + ": in '...', wo nötig;\n"
      "Unsichtbares und Steuerzeichen als " + hidden + ".\n" + encoding +
      "Mit -0 steht jede Datei als Datensatz auf der Ausgabe, die Namen roh; der\n"
      "Grund ist leer, wenn sie umbenannt wurde (würde), sonst derselbe Text wie\n"
      "auf der Fehlerausgabe. Mit -q kommen dort nur die Datensätze der Dateien,\n"
      "die nicht umbenannt wurden; die Datei von --records hält stets alle fest.\n"
      "Die Vorschau (-n) sagt je Datei, was die Umbenennung jetzt ergäbe.\n"
      "\n"
      "Rückgängig machen: wer die Datensätze aufhebt, kann zurück, mit derselben\n"
      "Umbenennung, die nichts überschreibt, die letzte zuerst:\n"
      "  " + kProgram + " --records fotos.nullvor -d 3 Fotos\n"
      "  " + kProgram + " --undo fotos.nullvor\n" +
      redirect +
      "Eine Datei, die nicht mehr unter ihrem neuen Namen liegt oder deren alter\n"
      "Name vergeben ist, bleibt, wie sie ist. Sind die Datensätze unvollständig\n"
      "oder stammen sie nicht aus einem Lauf mit --records oder -0, wird nichts\n"
      "zurückgenommen.\n"
      "\n" + stops +
      "\n"
      "Mehr in " + more + " und auf " NULLVOR_HOMEPAGE ".\n"
      "Fehler bitte an <" NULLVOR_FAULTS_TO "> melden.\n");
  // clang-format on
}

// getopt tells only the letter, also for "--help=x", and only one byte of
// a letter past ASCII: name what was written.
[[noreturn]] void UnknownOption(int argc, char** argv, const option* longOptions, const nullvor::Quoting& quoting) {
  // After a faulty long option getopt has already moved past it, so the word is the one before
  // optind.
  const std::string last = argv[optind - 1];
  if (last.rfind("--", 0) == 0) {
    // For "--help=x" the equals sign is at 6, so the four characters from 2 on, "help", are
    // compared with each name in the table. A match means the option exists and only its value is
    // wrong.
    const std::size_t equals = last.find('=');
    for (const option* o = longOptions; o->name != nullptr; ++o)
      if (equals != std::string::npos && last.compare(2, equals - 2, o->name) == 0)
        UsageError("Option " + Typed(last.substr(0, equals), quoting) + " nimmt keinen Wert");
    UsageError("unbekannte Option " + Typed(last, quoting));
  }
  // A byte past ASCII can arrive negative or above 0x7F. Alone it is no whole character, so only
  // plain ASCII letters are named by themselves.
  if (optopt > 0 && optopt < 0x80)
    UsageError("unbekannte Option " + Typed("-" + std::string(1, char(optopt)), quoting));
  // Within a cluster getopt has not moved on yet.
  const char* word =
      optind < argc && argv[optind][0] == '-' && std::strchr(argv[optind], optopt) ? argv[optind] : argv[optind - 1];
  // In "-nä" getopt stops at the first byte of the ä with the second still unread, so optind
  // points at that very word and all of it is shown.
  UsageError("unbekannte Option in " + Typed(word, quoting));
}

}  // namespace

// `args` is taken by value because getopt wants writable pointers and reorders them. Whatever goes
// into the result is copied, since these strings die on return.
Options Parse(std::vector<std::string> args, const RunState& state) {
  const nullvor::Quoting& quoting = state.Quoting();
  std::vector<char*> argvOf;
  // The pointers lead into the strings themselves, so `args` must not grow or change from here on.
  for (std::string& a : args) argvOf.push_back(a.data());
  argvOf.push_back(nullptr);
  const int argc = static_cast<int>(args.size());
  char** argv = argvOf.data();
  static const std::vector<option> longOptions = [] {
    std::vector<option> table;
    for (const nullvor::cli::OptionDefinition& d : nullvor::cli::kOptions)
      table.push_back({d.name, d.value != nullptr ? required_argument : no_argument, nullptr,
                       nullvor::cli::OptionCode(d.name)});
    // The entry of zeros ends the table for getopt_long, and its null name ends the loop in
    // UnknownOption.
    table.push_back({nullptr, 0, nullptr, 0});
    return table;
  }();
  // ":" first: a missing value is told apart from an unknown option.
  static const std::string letters = [] {
    std::string table = ":";
    // An option with letter d and a value adds "d:", one with letter n and no value adds "n".
    // Letter 0 adds nothing, so such an option has only its long name.
    for (const nullvor::cli::OptionDefinition& d : nullvor::cli::kOptions)
      if (d.letter != 0) table.append(1, d.letter).append(d.value != nullptr ? ":" : "");
    return table;
  }();
  Options o;
  opterr = 0;  // our own messages, in German
  for (int c; (c = getopt_long(argc, argv, letters.c_str(), longOptions.data(), nullptr)) != -1;) {
    switch (c) {
      case 'd': {
        const std::string text = optarg;
        o.digitsGiven = true;
        // Set anew at each -d, so the last one wins: "-d auto -d 4" ends with auto off and 4
        // digits.
        o.digitsAuto = text == "auto";
        if (o.digitsAuto) break;
        const bool digitsOnly = !text.empty() && text.size() <= 3 &&
                                std::all_of(text.begin(), text.end(), [](char ch) { return ch >= '0' && ch <= '9'; });
        // At most three digits reach atoi, so it cannot overflow. "007" gives 7, while an empty
        // text, "+5" or "1000" gives -1 and is refused below. The message spells out the upper
        // limit, so it has to change along with kMaxDigitCount.
        const int value = digitsOnly ? std::atoi(text.c_str()) : -1;
        if (value < 0 || value > nullvor::kMaxDigitCount)
          UsageError("ungültige Stellenzahl " + Typed(text, quoting) + ": erlaubt sind 0 bis 100 und auto");
        o.digits = value;
        break;
      }
      case 'u':
        // An empty string stands for "not given" in Options. That is why an empty name is refused
        // below: it would pass for a run without --undo, and a second --undo would go unnoticed.
        if (!o.undo.empty()) UsageError("--undo nur einmal");
        o.undo = optarg;
        if (o.undo.empty()) UsageError("leerer Dateiname für --undo");
        break;
      // OptionCode has to be a constant expression to serve as a label, and its value here must
      // differ from all the letters in this switch.
      case nullvor::cli::OptionCode("records"):
        if (!o.records.empty()) UsageError("--records nur einmal");
        o.records = optarg;
        if (o.records.empty()) UsageError("leerer Dateiname für --records");
        if (o.records == "-") UsageError("--records schreibt in eine Datei; auf die Standardausgabe schreibt sie -0");
        break;
      case 'n': o.dryRun = true; break;
      case '0': o.null = true; break;
      case 'q': o.quiet = true; break;
      // Acts as soon as it is met: "--help -d x" prints the help, "-d x --help" is a usage error.
      case 'h': PrintHelp(); std::exit(state.WithOutputStatus(kAllRenamed));
      case 'V':
        // clang-format off
        Write(stdout, std::string(kProgram) + " (Nullvor) " NULLVOR_VERSION "\n"
                      "Copyright (C) 2026 The Nullvor developers\n");
        // clang-format on
        std::exit(state.WithOutputStatus(kAllRenamed));
      case ':':
        // MinGW's getopt says so of "--help=x" too.
        if (std::strchr(argv[optind - 1], '=') != nullptr) UnknownOption(argc, argv, longOptions.data(), quoting);
        // The whole word is named, so a cluster such as "-nd" without a value appears as "-nd",
        // not as "-d".
        UsageError("Option " + Typed(argv[optind - 1], quoting) + " braucht einen Wert");
      default: UnknownOption(argc, argv, longOptions.data(), quoting);
    }
  }
  // GNU getopt moves words that are no options to the end, so "Fotos -n" means the same as "-n
  // Fotos", and after "--" a name may begin with a dash.
  for (int i = optind; i < argc; ++i) {
    // On Windows a path in quotes, as Explorer copies it, is that path.
    const std::string_view folder = nullvor::FolderMeant(argv[i]);
    if (folder.empty()) UsageError("leerer Ordnername");
    o.folders.emplace_back(folder);
  }
  if (!o.undo.empty()) {
    // The records name the folders, and the names to go back to.
    if (!o.folders.empty()) UsageError("mit --undo kein ORDNER: die Datensätze nennen ihn");
    // Asks digitsGiven because `digits` starts at 3, which looks the same as a typed "-d 3".
    if (o.digitsGiven) UsageError("mit --undo keine Stellenzahl: die Datensätze nennen die alten Namen");
    // Returns before the test for a missing folder, which a run with --undo would always fail.
    return o;
  }
  if (o.folders.empty()) UsageError("kein Ordner angegeben");
  return o;
}

// nullvor-cli: the renaming pass of the Nullvor window for scripts and
// terminals, with an exact preview. A thin layer over the engine: every
// rule about names and renaming lives there.
#include <getopt.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "console.h"
#include "name_analysis.h"
#include "number_width.h"
#include "options.h"
#include "quoting.h"
#include "reasons.h"
#include "records.h"
#include "records_file.h"
#include "renaming_pass.h"

#ifndef NULLVOR_VERSION
#define NULLVOR_VERSION "unknown"
#endif
#ifndef NULLVOR_HOMEPAGE
#define NULLVOR_HOMEPAGE "https://nullvor.org/"
#endif
#ifndef NULLVOR_FAULTS_TO
#define NULLVOR_FAULTS_TO "nullvor@nullvor.org"
#endif

namespace {

constexpr const char* kProgram = "nullvor-cli";

// Set once the console is: how names are written for this terminal.
nullvor::Quoting quoting{nullvor::Shell::Posix, false};

std::string Shown(std::string_view text) { return nullvor::Quoted(text, quoting); }
// A name or a value in a sentence, quoted once, as the user wrote it.
std::string Named(std::string_view text) { return nullvor::Named(text, quoting); }
// An option or a value of one as it was typed: „…“ unless it holds what is
// no text, which is then shown as the shell writes it; no shell's syntax
// matters here, only what the terminal would make of it.
std::string Typed(std::string_view text) {
  const std::string plain = nullvor::Quoted(text, {nullvor::Shell::Posix, quoting.utf8});
  const bool onlyText = plain == text || plain == "'" + std::string(text) + "'";
  return onlyText ? "„" + std::string(text) + "“" : Named(text);
}

enum Exit {
  kAllRenamed = 0,
  kSomeNotRenamed = 1,
  kUsageOrFolder = 2
};

struct Options {
  int digits = 3;
  bool digitsGiven = false;
  // -d auto: per folder, as many digits as its longest number has.
  bool digitsAuto = false;
  bool dryRun = false;
  bool null = false;
  bool quiet = false;
  std::vector<std::string> folders;
  // With --undo: the records to take back, or "-" for standard input;
  // empty without.
  std::string undo;
  // With --records: the new file the records go to; empty without.
  std::string records;
};

void PrintHelp() {
#ifdef _WIN32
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

void Say(const std::string& line) { Write(stderr, kProgram + (": " + line) + "\n"); }

// Output that cannot be written, a pipe closed by its reader among it,
// stops the run as a signal does: the rename after a record that is not
// out would be one that no undo finds.
bool outputFailed = false;

// The file of --records, and whether a record did not reach it: that too
// stops the run before its next rename.
std::unique_ptr<RecordsFile> recordsFile;
bool recordsFailed = false;

// Lines that could not be told are a failure too, also for --help.
int WithOutputStatus(int status) {
  if (!outputFailed && std::fflush(stdout) == 0 && !std::ferror(stdout)) return status;
  Say("die Ausgabe konnte nicht geschrieben werden");
  return kUsageOrFolder;
}

[[noreturn]] void UsageError(const std::string& message) {
  Write(stderr, std::string(kProgram) + ": " + message + "\nMehr mit „" + kProgram + " --help“.\n");
  std::exit(kUsageOrFolder);
}

// getopt tells only the letter, also for "--help=x", and only one byte of
// a letter past ASCII: name what was written.
[[noreturn]] void UnknownOption(int argc, char** argv, const option* longOptions) {
  const std::string last = argv[optind - 1];
  if (last.rfind("--", 0) == 0) {
    const std::size_t equals = last.find('=');
    for (const option* o = longOptions; o->name != nullptr; ++o)
      if (equals != std::string::npos && last.compare(2, equals - 2, o->name) == 0)
        UsageError("Option " + Typed(last.substr(0, equals)) + " nimmt keinen Wert");
    UsageError("unbekannte Option " + Typed(last));
  }
  if (optopt > 0 && optopt < 0x80) UsageError("unbekannte Option " + Typed("-" + std::string(1, char(optopt))));
  // Within a cluster getopt has not moved on yet.
  const char* word = optind < argc && argv[optind][0] == '-' && std::strchr(argv[optind], optopt) ? argv[optind] : argv[optind - 1];
  UsageError("unbekannte Option in " + Typed(word));
}

Options Parse(std::vector<std::string> args) {
  std::vector<char*> argvOf;
  for (std::string& a : args) argvOf.push_back(a.data());
  argvOf.push_back(nullptr);
  const int argc = static_cast<int>(args.size());
  char** argv = argvOf.data();
  static const std::vector<option> longOptions = [] {
    std::vector<option> table;
    for (const nullvor::cli::OptionDefinition& d : nullvor::cli::kOptions)
      table.push_back({d.name, d.value != nullptr ? required_argument : no_argument, nullptr,
                       nullvor::cli::OptionCode(d.name)});
    table.push_back({nullptr, 0, nullptr, 0});
    return table;
  }();
  // ":" first: a missing value is told apart from an unknown option.
  static const std::string letters = [] {
    std::string table = ":";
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
        o.digitsAuto = text == "auto";
        if (o.digitsAuto) break;
        const bool digitsOnly = !text.empty() && text.size() <= 3 &&
                                std::all_of(text.begin(), text.end(), [](char ch) { return ch >= '0' && ch <= '9'; });
        const int value = digitsOnly ? std::atoi(text.c_str()) : -1;
        if (value < 0 || value > nullvor::kMaxDigitCount)
          UsageError("ungültige Stellenzahl " + Typed(text) + ": erlaubt sind 0 bis 100 und auto");
        o.digits = value;
        break;
      }
      case 'u':
        if (!o.undo.empty()) UsageError("--undo nur einmal");
        o.undo = optarg;
        if (o.undo.empty()) UsageError("leerer Dateiname für --undo");
        break;
      case nullvor::cli::OptionCode("records"):
        if (!o.records.empty()) UsageError("--records nur einmal");
        o.records = optarg;
        if (o.records.empty()) UsageError("leerer Dateiname für --records");
        if (o.records == "-") UsageError("--records schreibt in eine Datei; auf die Standardausgabe schreibt sie -0");
        break;
      case 'n': o.dryRun = true; break;
      case '0': o.null = true; break;
      case 'q': o.quiet = true; break;
      case 'h': PrintHelp(); std::exit(WithOutputStatus(kAllRenamed));
      case 'V':
        // clang-format off
        Write(stdout, std::string(kProgram) + " (Nullvor) " NULLVOR_VERSION "\n"
                      "Copyright (C) 2026 The Nullvor developers\n");
        // clang-format on
        std::exit(WithOutputStatus(kAllRenamed));
      case ':':
        // MinGW's getopt says so of "--help=x" too.
        if (std::strchr(argv[optind - 1], '=') != nullptr) UnknownOption(argc, argv, longOptions.data());
        UsageError("Option " + Typed(argv[optind - 1]) + " braucht einen Wert");
      default: UnknownOption(argc, argv, longOptions.data());
    }
  }
  for (int i = optind; i < argc; ++i) {
    // On Windows a path in quotes, as Explorer copies it, is that path.
    const std::string_view folder = nullvor::FolderMeant(argv[i]);
    if (folder.empty()) UsageError("leerer Ordnername");
    o.folders.emplace_back(folder);
  }
  if (!o.undo.empty()) {
    // The records name the folders, and the names to go back to.
    if (!o.folders.empty()) UsageError("mit --undo kein ORDNER: die Datensätze nennen ihn");
    if (o.digitsGiven) UsageError("mit --undo keine Stellenzahl: die Datensätze nennen die alten Namen");
    return o;
  }
  if (o.folders.empty()) UsageError("kein Ordner angegeben");
  return o;
}

// "N von M" on the terminal's last line, once a pass takes a while.
class Progress {
 public:
  explicit Progress(bool enabled) : enabled_(enabled), start_(Clock::now()) {}
  void Update(std::size_t done, std::size_t total) {
    // The clock is asked only now and then: a pass sees 100,000 names a second.
    if (!enabled_ || ++events_ % 64 != 0) return;
    const auto now = Clock::now();
    if (now - start_ < std::chrono::seconds(1) || now - last_ < std::chrono::milliseconds(100)) return;
    last_ = now;
    std::string line(1, '\r');
    line.append(nullvor::GermanCount(done)).append(" von ").append(nullvor::FileCount(total));
    Write(stderr, line);
    shown_ = std::max(shown_, line.size() - 1);
  }
  // Blanks over the line, not an escape sequence, which a Windows console
  // shows as it is unless the program switches it on.
  void Clear() {
    if (shown_ > 0) Write(stderr, "\r" + std::string(shown_, ' ') + "\r");
    shown_ = 0;
  }

 private:
  using Clock = std::chrono::steady_clock;
  bool enabled_;
  std::size_t shown_ = 0;  // the width of the line shown, all ASCII
  std::size_t events_ = 0;
  Clock::time_point start_, last_{};
};

// Ctrl+C or a polite kill: the rename in flight finishes, the pass stops
// before the next one, and the summary still comes.
// The exit status that tells how the user stopped the run; 0 while nobody
// did. Set from a signal handler or from another thread.
std::atomic<int> stopStatus{0};
static_assert(std::atomic<int>::is_always_lock_free);
void OnStop(int exitStatus) { stopStatus.store(exitStatus); }

bool GoOn() { return stopStatus.load() == 0 && !outputFailed && !recordsFailed; }

// What one folder's pass or undo does, told to `onEach` as it happens and
// to `beforeEach` right before each rename; a pass pads to `digits`.
// `ownFile`: the records file where it lies in the folder (see OwnFileIn).
using Run = std::function<nullvor::PassReport(const nullvor::RenameObserver& onEach,
                                              const nullvor::RenameObserver& beforeEach, int digits,
                                              std::string_view ownFile)>;

// As a digit count the pass takes: a number text may be longer (leading
// zeros or blanks, up to 255 bytes) than any count allowed.
int AsDigitCount(std::size_t length) {
  return static_cast<int>(std::min<std::size_t>(length, nullvor::kMaxDigitCount));
}

// The name of the records file where the user put it in the folder
// itself: the run's own, which keeps its name and counts for nothing.
std::string OwnFileIn(const Options& o, const std::string& folderText) {
  return o.records.empty() ? std::string() : NameIn(std::string(nullvor::FolderMeant(folderText)), o.records);
}

// One folder: `folderText` as the user wrote it, or as records name it.
int RunOne(const Options& o, const std::string& folderText, const Run& run) {
  // With auto a folder that cannot be measured gets 0, which renames
  // nothing; the pass itself then tells why the folder could not be read.
  std::error_code unmeasured;
  const std::string ownFile = o.undo.empty() ? OwnFileIn(o, folderText) : std::string();
  const std::size_t longestBefore =
      o.undo.empty() && o.digitsAuto ? nullvor::LongestNumberText(folderText, unmeasured, ownFile) : 0;
  const int digits = o.undo.empty() && o.digitsAuto ? AsDigitCount(longestBefore) : o.digits;
  Progress progress(IsTerminal(stderr) && !o.quiet);
  const std::string folder = nullvor::WithSeparator(folderText);
  std::string record;
  auto onEach = [&](const nullvor::RenameEvent& e) {
    progress.Update(e.Done, e.Total);
    const bool tell = e.Error || !o.quiet;
    if (!tell && recordsFile == nullptr) return GoOn();  // nothing to tell: spare the strings
    if (tell) progress.Clear();
    const std::string reason = e.Error ? nullvor::GermanRenameReason(e.Error) : std::string();
    bool lost = false;
    if (recordsFile != nullptr && recordsFile->Told(e.Folder, e.Name, e.NewName, reason)) lost = recordsFailed = true;
    if (o.null && tell) {
      // Every outcome, raw, each field ended by NUL: a script needs no
      // unquoting. The folder as the system names it, which an undo finds
      // again, and out before the next rename: a run stopped dead lacks the
      // record of the rename in flight at most.
      nullvor::records::Names(record, e.Folder, e.Name, e.NewName);
      nullvor::records::Outcome(record, reason);
      if (!WriteAtOnce(stdout, record)) lost = outputFailed = true;
    }
    // Whoever undoes the run from its records must know what they lack.
    if (lost && !e.Error)
      Say(Shown(folder + std::string(e.Name)) + " -> " + Shown(folder + std::string(e.NewName)) +
          ": umbenannt, aber ohne Datensatz");
    if (e.Error || (!o.null && tell)) {
      const std::string line =
          Shown(folder + std::string(e.Name)) + " -> " + Shown(folder + std::string(e.NewName));
      if (e.Error) {
        Say(line + ": " + reason);
      } else {
        Write(stdout, line + "\n");
        if (std::ferror(stdout)) outputFailed = true;
      }
    }
    return GoOn();
  };
  // The record of each rename is in its file before the rename is made.
  auto beforeEach = [&](const nullvor::RenameEvent& e) {
    if (!GoOn()) return false;
    if (recordsFile == nullptr) return true;
    if (const std::error_code ec = recordsFile->Begin(e.Folder, e.Name, e.NewName)) {
      progress.Clear();
      Say(Shown(folder + std::string(e.Name)) + ": nicht umbenannt: sein Datensatz lässt sich nicht schreiben: " +
          nullvor::GermanFileReason(ec));
      recordsFailed = true;
      return false;
    }
    return true;
  };
  const nullvor::PassReport report = run(onEach, beforeEach, digits, ownFile);
  progress.Clear();
  if (std::fflush(stdout) != 0) outputFailed = true;

  const std::string shownFolder = Named(folderText);
  if (report.ListError) Say(shownFolder + ": " + nullvor::GermanFolderReason(report.ListError));
  const bool nothingSeen = report.Renamed == 0 && report.Failures.empty();
  if (!o.quiet && !(report.ListError && nothingSeen)) {
    const bool one = report.Renamed == 1;
    const char* verb = o.dryRun ? (one ? "würde umbenannt" : "würden umbenannt") : "umbenannt";
    std::string chosen;
    if (o.undo.empty() && o.digitsAuto)
      chosen = " Stellenzahl " + std::to_string(digits) +
               (AsDigitCount(longestBefore) == static_cast<int>(longestBefore)
                    ? ", so lang ist die längste Zahl."
                    : ", die größte erlaubte; die längste Zahl hat " + std::to_string(longestBefore) + " Stellen.");
    Say(shownFolder + ": " + nullvor::FileCount(report.Renamed) + " " + verb + ", " +
        nullvor::GermanCount(report.Failures.size()) + " nicht." + chosen);
    // The folder sorts only when no number is longer than the rest are
    // padded to. Asked after the pass, of the names the folder has now;
    // 0 digits asks for no padding at all.
    if (o.undo.empty() && !o.digitsAuto && digits > 0 && !report.ListError && !report.Stopped) {
      std::error_code unread;
      const std::size_t longest = nullvor::LongestNumberText(folderText, unread);
      if (!unread && longest > static_cast<std::size_t>(digits) && digits < nullvor::kMaxDigitCount)
        Say(shownFolder + ": die längste Zahl hat " + std::to_string(longest) + " Stellen, mehr als " +
            std::to_string(digits) + "; richtig sortiert sind alle Dateien erst mit -d " +
            std::to_string(AsDigitCount(longest)) + " (oder -d auto).");
    }
  }
  if (report.Stopped)
    Say(shownFolder + ": abgebrochen nach " + nullvor::GermanCount(report.Done) + " von " +
        nullvor::FileCount(report.Total) + ".");
  if (report.ListError) return kUsageOrFolder;
  return report.Failures.empty() ? kAllRenamed : kSomeNotRenamed;
}

// A recorded folder as a user writes it: without its separator, but for a root.
std::string WithoutSeparator(std::string folder) {
  if (folder.size() > 1 && folder.back() == nullvor::kPathSeparator && folder[folder.size() - 2] != ':')
    folder.pop_back();
  return folder;
}

}  // namespace

int main(int argc, char** argv) {
  SetUpConsole();
  quoting = nullvor::TerminalQuoting();
  const Options options = Parse(Arguments(argc, argv));
  const nullvor::PassMode mode = options.dryRun ? nullvor::PassMode::Preview : nullvor::PassMode::Rename;
  // Each folder to do, as it is named, and what to do there.
  std::vector<std::pair<std::string, Run>> runs;
  nullvor::UndoPlan plan;
  if (!options.undo.empty()) {
    const std::string shownRecords = Named(options.undo);
    // Read in pieces, each record checked as it comes, before the first
    // rename: nothing of a stream that is foreign is done.
    nullvor::UndoPlanner planner(quoting);
    if (const std::error_code unread =
            ReadInPieces(options.undo, [&planner](std::string_view piece) { return planner.Feed(piece); })) {
      Say(shownRecords + ": die Datensätze konnten nicht gelesen werden: " + nullvor::GermanFileReason(unread));
      return kUsageOrFolder;
    }
    plan = planner.Finish();
    if (plan.BadRecord != 0)
      UsageError(shownRecords + ", Datensatz " + nullvor::GermanCount(plan.BadRecord) + " " + plan.Why);
    if (plan.CutRecord != 0)
      Say(shownRecords + ", Datensatz " + nullvor::GermanCount(plan.CutRecord) +
          " ist mitten im alten Pfad abgeschnitten, wie ein abgebrochener Lauf ihn hinterlässt; die Umbenennung "
          "darin lässt sich nicht zurücknehmen.");
    if (plan.Folders.empty() && !options.quiet) Say(shownRecords + ": keine Umbenennung zurückzunehmen.");
    for (const nullvor::UndoFolder& f : plan.Folders)
      runs.emplace_back(WithoutSeparator(f.Folder),
                        [&f, mode](const nullvor::RenameObserver& onEach, const nullvor::RenameObserver& beforeEach,
                                   int, std::string_view) {
                          return nullvor::RunUndo(f.Folder, f.Steps, onEach, mode, beforeEach);
                        });
  } else {
    for (const std::string& folder : options.folders)
      runs.emplace_back(folder,
                        [&folder, mode](const nullvor::RenameObserver& onEach,
                                        const nullvor::RenameObserver& beforeEach, int digits,
                                        std::string_view ownFile) {
                          return nullvor::RunPass(folder, digits, onEach, mode, ownFile, beforeEach);
                        });
  }
  if (!options.records.empty()) {
    // Made before the first rename, so that none goes unrecorded; never
    // over another file, which may be the records of an earlier run.
    bool existed = false;
    std::error_code unmade;
    recordsFile = RecordsFile::Create(options.records, existed, unmade);
    if (existed)
      UsageError(Named(options.records) + " gibt es schon: --records legt die Datei neu an und ersetzt keine");
    if (recordsFile == nullptr) {
      Say(Named(options.records) + ": die Datei für die Datensätze lässt sich nicht anlegen: " +
          nullvor::GermanFileReason(unmade));
      return kUsageOrFolder;
    }
  }
  CatchStops(OnStop);
  int status = kAllRenamed;
  for (const auto& [folder, run] : runs) {
    // A stop stops the whole run; the folders it spared are named, so
    // that nobody takes them for done.
    if (!GoOn()) Say(Named(folder) + ": nicht begonnen, der Lauf wurde abgebrochen.");
    else status = std::max(status, RunOne(options, folder, run));
  }
  status = WithOutputStatus(status);
  if (recordsFile != nullptr && recordsFile->Close()) recordsFailed = true;
  if (plan.CutRecord != 0) status = std::max(status, static_cast<int>(kSomeNotRenamed));
  if (recordsFailed) {
    Say(Named(options.records) + ": die Datensätze konnten nicht alle geschrieben werden");
    status = kUsageOrFolder;
  }
  return stopStatus.load() != 0 ? stopStatus.load() : status;
}

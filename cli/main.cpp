// nullvor-cli: the renaming pass of the Nullvor window for scripts and
// terminals, with an exact preview. A thin layer over the engine: every
// rule about names and renaming lives there.
#include <getopt.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "console.h"
#include "name_analysis.h"
#include "quoting.h"
#include "reasons.h"
#include "renaming_pass.h"

#ifndef NULLVOR_VERSION
#define NULLVOR_VERSION "unknown"
#endif

namespace {

constexpr const char* kProgram = "nullvor-cli";

// Set once the console is: how names are written for this terminal.
nullvor::Quoting quoting{nullvor::Shell::Posix, false};

std::string Shown(std::string_view text) { return nullvor::Quoted(text, quoting); }
// A folder as the user wrote it, so that it is found in the command.
std::string FolderShown(std::string_view text) { return std::string("„").append(Shown(text)).append("“"); }

enum Exit { kAllRenamed = 0, kSomeNotRenamed = 1, kUsageOrFolder = 2 };

struct Options {
  int digits = 3;
  bool dryRun = false;
  bool null = false;
  bool quiet = false;
  std::vector<std::string> folders;
};

void PrintHelp() {
#ifdef _WIN32
  const std::string shell = "PowerShell sie zurückliest", hidden = "$([char]0x...) in \"...\"";
#else
  const std::string shell = "bash, zsh und ksh sie zurücklesen", hidden = "$'\\ooo'";
#endif
  Write(stdout, std::string("Aufruf: ") + kProgram + " [OPTIONEN] ORDNER...\n"
      "Füllt in jedem ORDNER die Zahl in den letzten Klammern der Dateinamen mit\n"
      "führenden Nullen auf, damit die Dateien richtig sortiert werden:\n"
      "  „Datei (1).dat“ wird zu „Datei (001).dat“.\n"
      "Nur Dateien direkt im Ordner; keine Unterordner; nichts wird überschrieben.\n"
      "\n"
      "  -d, --digits N   Stellenzahl, 0 bis 100 (Vorgabe: 3); 0 benennt nichts um\n"
      "  -n, --dry-run    nichts umbenennen, nur zeigen, was geschähe\n"
      "  -0, --null       je Datei ein Datensatz, roh: alt NUL neu NUL Grund NUL\n"
      "  -q, --quiet      keine Zeile je umbenannter Datei und keine Zusammenfassung\n"
      "  -h, --help       diese Hilfe zeigen\n"
      "  -V, --version    die Versionsnummer zeigen\n"
      "\n"
      "Als Zahl gilt der Text in den letzten Klammern so, wie er dasteht: vorn\n"
      "beliebig viele Leerzeichen oder Tabulatoren, höchstens ein Vorzeichen (+ -),\n"
      "höchstens eine Basismarke ($ x X 0x 0X sedezimal, % binär, & oktal), dann nur\n"
      "Ziffern dieser Basis, bis 64 Bit. Die Nullen kommen vor den ganzen Text:\n"
      "„b (-5).txt“ wird zu „b (0-5).txt“, „c ( 7).txt“ zu „c (0 7).txt“,\n"
      "„f ($A).txt“ zu „f (0$A).txt“. Keine Zahl steht in „(1.5)“, „(1e3)“,\n"
      "„(1 000)“ oder „(a)“.\n"
      "\n"
      "Ausgabe: je umbenannter Datei „alt -> neu“; was nicht umbenannt werden\n"
      "konnte, mit Grund auf der Fehlerausgabe.\n"
      "Namen stehen so da, wie " + shell + ": in '...', wo nötig;\n"
      "Unsichtbares und Steuerzeichen als " + hidden + ".\n"
      "Mit -0 steht jede Datei als Datensatz auf der Ausgabe, die Namen roh; der\n"
      "Grund ist leer, wenn sie umbenannt wurde (würde), sonst derselbe Text wie\n"
      "auf der Fehlerausgabe. Mit -q fehlen nur die Datensätze der umbenannten.\n"
      "Die Vorschau (-n) sagt je Datei, was die Umbenennung jetzt ergäbe.\n"
      "\n"
      "Rückgabewert: 0 alles umbenannt, 1 manches nicht, 2 Aufruf-, Ordner- oder\n"
      "Ausgabefehler; 130 nach Strg+C (SIGINT), 143 nach SIGTERM. Ein Signal hält\n"
      "nach der laufenden Umbenennung an, nie mitten in einer.\n");
}

void Say(const std::string& line) { Write(stderr, kProgram + (": " + line) + "\n"); }

// Lines that could not be told are a failure too, also for --help.
int WithOutputStatus(int status) {
  if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return status;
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
        UsageError("Option „" + Shown(last.substr(0, equals)) + "“ nimmt keinen Wert");
    UsageError("unbekannte Option „" + Shown(last) + "“");
  }
  if (optopt > 0 && optopt < 0x80) UsageError("unbekannte Option „-" + Shown(std::string(1, char(optopt))) + "“");
  // Within a cluster getopt has not moved on yet.
  const char* word = optind < argc && argv[optind][0] == '-' && std::strchr(argv[optind], optopt) ? argv[optind] : argv[optind - 1];
  UsageError("unbekannte Option in „" + Shown(word) + "“");
}

Options Parse(std::vector<std::string> args) {
  std::vector<char*> argvOf;
  for (std::string& a : args) argvOf.push_back(a.data());
  argvOf.push_back(nullptr);
  const int argc = static_cast<int>(args.size());
  char** argv = argvOf.data();
  static const option longOptions[] = {
      {"digits", required_argument, nullptr, 'd'}, {"dry-run", no_argument, nullptr, 'n'},
      {"null", no_argument, nullptr, '0'},         {"quiet", no_argument, nullptr, 'q'},
      {"help", no_argument, nullptr, 'h'},         {"version", no_argument, nullptr, 'V'},
      {nullptr, 0, nullptr, 0}};
  Options o;
  opterr = 0;  // our own messages, in German
  for (int c; (c = getopt_long(argc, argv, ":d:n0qhV", longOptions, nullptr)) != -1;) {
    switch (c) {
      case 'd': {
        const std::string text = optarg;
        const bool digitsOnly = !text.empty() && text.size() <= 3 &&
                                std::all_of(text.begin(), text.end(), [](char ch) { return ch >= '0' && ch <= '9'; });
        const int value = digitsOnly ? std::atoi(text.c_str()) : -1;
        if (value < 0 || value > nullvor::kMaxDigitCount)
          UsageError("ungültige Stellenzahl „" + Shown(text) + "“: erlaubt sind 0 bis 100");
        o.digits = value;
        break;
      }
      case 'n': o.dryRun = true; break;
      case '0': o.null = true; break;
      case 'q': o.quiet = true; break;
      case 'h': PrintHelp(); std::exit(WithOutputStatus(kAllRenamed));
      case 'V':
        Write(stdout, std::string(kProgram) + " " + NULLVOR_VERSION + "\n");
        std::exit(WithOutputStatus(kAllRenamed));
      case ':': UsageError("Option „" + Shown(argv[optind - 1]) + "“ braucht einen Wert");
      default: UnknownOption(argc, argv, longOptions);
    }
  }
  for (int i = optind; i < argc; ++i) {
    // On Windows a path in quotes, as Explorer copies it, is that path.
    const std::string_view folder = nullvor::FolderMeant(argv[i]);
    if (folder.empty()) UsageError("leerer Ordnername");
    o.folders.emplace_back(folder);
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
    shown_ = true;
  }
  void Clear() {
    if (shown_) Write(stderr, "\r\033[K");
    shown_ = false;
  }

 private:
  using Clock = std::chrono::steady_clock;
  bool enabled_;
  bool shown_ = false;
  std::size_t events_ = 0;
  Clock::time_point start_, last_{};
};

// Ctrl+C or a polite kill: the rename in flight finishes, the pass stops
// before the next one, and the summary still comes.
volatile std::sig_atomic_t stopSignal = 0;
extern "C" void OnStopSignal(int signal) { stopSignal = signal; }

int RunOne(const Options& o, const std::string& folderText) {
  Progress progress(IsTerminal(stderr));
  const std::string folder = nullvor::WithSeparator(folderText);
  std::string record;
  auto onEach = [&](const nullvor::RenameEvent& e) {
    progress.Update(e.Done, e.Total);
    if (!e.Error && o.quiet) return stopSignal == 0;  // nothing to tell: spare the strings
    progress.Clear();
    const std::string reason = e.Error ? nullvor::GermanRenameReason(e.Error) : std::string();
    if (o.null) {
      // Every outcome, raw, each field ended by NUL: a script needs no unquoting.
      record.assign(folder).append(e.Name).push_back('\0');
      record.append(folder).append(e.NewName).push_back('\0');
      record.append(reason).push_back('\0');
      std::fwrite(record.data(), 1, record.size(), stdout);
    }
    if (e.Error || !o.null) {
      const std::string line =
          Shown(folder + std::string(e.Name)) + " -> " + Shown(folder + std::string(e.NewName));
      if (e.Error) Say(line + ": " + reason);
      else Write(stdout, line + "\n");
    }
    return stopSignal == 0;
  };
  const nullvor::PassReport report = nullvor::RunPass(
      folderText, o.digits, onEach, o.dryRun ? nullvor::PassMode::Preview : nullvor::PassMode::Rename);
  progress.Clear();
  std::fflush(stdout);

  const std::string shownFolder = FolderShown(folderText);
  if (report.ListError) Say(shownFolder + ": " + nullvor::GermanFolderReason(report.ListError));
  const bool nothingSeen = report.Renamed == 0 && report.Failures.empty();
  if (!o.quiet && !(report.ListError && nothingSeen)) {
    const bool one = report.Renamed == 1;
    const char* verb = o.dryRun ? (one ? "würde umbenannt" : "würden umbenannt") : "umbenannt";
    Say(shownFolder + ": " + nullvor::FileCount(report.Renamed) + " " + verb + ", " +
        nullvor::GermanCount(report.Failures.size()) + " nicht.");
  }
  if (report.Stopped)
    Say(shownFolder + ": abgebrochen nach " + nullvor::GermanCount(report.Done) + " von " +
        nullvor::FileCount(report.Total) + ".");
  if (report.ListError) return kUsageOrFolder;
  return report.Failures.empty() ? kAllRenamed : kSomeNotRenamed;
}

}  // namespace

int main(int argc, char** argv) {
  SetUpConsole();
  quoting = nullvor::TerminalQuoting();
  const Options options = Parse(Arguments(argc, argv));
  std::signal(SIGINT, OnStopSignal);
  std::signal(SIGTERM, OnStopSignal);
  int status = kAllRenamed;
  for (const std::string& folder : options.folders) {
    // A stop stops the whole run; the folders it spared are named, so
    // that nobody takes them for done.
    if (stopSignal != 0) Say(FolderShown(folder) + ": nicht begonnen, der Lauf wurde abgebrochen.");
    else status = std::max(status, RunOne(options, folder));
  }
  status = WithOutputStatus(status);
  return stopSignal != 0 ? 128 + stopSignal : status;
}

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
#include <cwchar>
#include <cwctype>
#include <string>
#include <string_view>
#include <vector>

#include "console.h"
#include "name_analysis.h"
#include "reasons.h"
#include "renaming_pass.h"

#ifndef NULLVOR_VERSION
#define NULLVOR_VERSION "unknown"
#endif

namespace {

constexpr const char* kProgram = "nullvor-cli";

enum Exit { kAllRenamed = 0, kSomeNotRenamed = 1, kUsageOrFolder = 2 };

struct Options {
  int digits = 3;
  bool dryRun = false;
  bool null = false;
  bool quiet = false;
  std::vector<std::string> folders;
};

void PrintHelp() {
  std::printf(
      "Aufruf: %s [OPTIONEN] ORDNER...\n"
      "Füllt in jedem ORDNER die Zahl in den letzten Klammern der Dateinamen mit\n"
      "führenden Nullen auf, damit die Dateien richtig sortiert werden:\n"
      "  \"Datei (1).dat\" wird zu \"Datei (001).dat\".\n"
      "Nur Dateien direkt im Ordner; keine Unterordner; nichts wird überschrieben.\n"
      "\n"
      "  -d, --digits N   Stellenzahl, 0 bis 100 (Vorgabe: 3)\n"
      "  -n, --dry-run    nichts umbenennen, nur zeigen, was geschähe\n"
      "  -0, --null       Namen maschinenlesbar: alt NUL neu NUL, roh\n"
      "  -q, --quiet      keine Zeile je Datei und keine Zusammenfassung\n"
      "  -h, --help       diese Hilfe\n"
      "  -V, --version    Version\n"
      "\n"
      "Ausgabe: je umbenannter Datei \"alt -> neu\"; was nicht umbenannt werden\n"
      "konnte, mit Grund auf der Fehlerausgabe.\n"
      "Rückgabewert: 0 alles umbenannt, 1 manches nicht, 2 Aufruf-, Ordner- oder\n"
      "Ausgabefehler. Strg+C (oder SIGTERM) hält nach der laufenden Umbenennung an,\n"
      "nie mitten in einer; Rückgabewert dann 130 (143).\n",
      kProgram);
}

[[noreturn]] void UsageError(const std::string& message) {
  std::fprintf(stderr, "%s: %s\nMehr mit „%s --help“.\n", kProgram, message.c_str(), kProgram);
  std::exit(kUsageOrFolder);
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
          UsageError("ungültige Stellenzahl „" + text + "“: erlaubt sind 0 bis 100");
        o.digits = value;
        break;
      }
      case 'n': o.dryRun = true; break;
      case '0': o.null = true; break;
      case 'q': o.quiet = true; break;
      case 'h': PrintHelp(); std::exit(kAllRenamed);
      case 'V': std::printf("%s %s\n", kProgram, NULLVOR_VERSION); std::exit(kAllRenamed);
      case ':': UsageError(std::string("Option „") + argv[optind - 1] + "“ braucht einen Wert");
      default:
        UsageError(optopt ? std::string("unbekannte Option „-") + static_cast<char>(optopt) + "“"
                          : std::string("unbekannte Option „") + argv[optind - 1] + "“");
    }
  }
  for (int i = optind; i < argc; ++i) {
    if (argv[i][0] == '\0') UsageError("leerer Ordnername");
    o.folders.emplace_back(argv[i]);
  }
  if (o.folders.empty()) UsageError("kein Ordner angegeben");
  return o;
}

// A name as a terminal can show it: printable characters of the user's
// locale as they are, everything else (control bytes, bytes that are no
// character) as \xHH, and a backslash doubled, so nothing is ambiguous.
std::string Shown(std::string_view name) {
  std::string out;
  std::mbstate_t state{};
  for (std::size_t i = 0; i < name.size();) {
    wchar_t wc;
    const std::size_t n = std::mbrtowc(&wc, name.data() + i, name.size() - i, &state);
    if (n == static_cast<std::size_t>(-1) || n == static_cast<std::size_t>(-2) || n == 0 ||
        !std::iswprint(static_cast<wint_t>(wc)) || wc == L'\\') {
      if (name[i] == '\\') {
        out += "\\\\";
      } else {
        char hex[5];
        std::snprintf(hex, sizeof hex, "\\x%02X", static_cast<unsigned char>(name[i]));
        out += hex;
      }
      state = {};
      ++i;
      continue;
    }
    out.append(name.substr(i, n));
    i += n;
  }
  return out;
}

// "N von M" on the terminal's last line, once a pass takes a while.
class Progress {
 public:
  explicit Progress(bool enabled) : enabled_(enabled), start_(Clock::now()) {}
  void Update(std::size_t done, std::size_t total) {
    if (!enabled_) return;
    const auto now = Clock::now();
    if (now - start_ < std::chrono::seconds(1) || now - last_ < std::chrono::milliseconds(100)) return;
    last_ = now;
    std::fprintf(stderr, "\r%zu von %zu Dateien", done, total);
    shown_ = true;
  }
  void Clear() {
    if (shown_) std::fputs("\r\033[K", stderr);
    shown_ = false;
  }

 private:
  using Clock = std::chrono::steady_clock;
  bool enabled_;
  bool shown_ = false;
  Clock::time_point start_, last_{};
};

// Ctrl+C or a polite kill: the rename in flight finishes, the pass stops
// before the next one, and the summary still comes.
volatile std::sig_atomic_t stopSignal = 0;
extern "C" void OnStopSignal(int signal) { stopSignal = signal; }

std::string Files(std::size_t n) { return std::to_string(n) + (n == 1 ? " Datei" : " Dateien"); }

int RunOne(const Options& o, const std::string& folderText) {
  Progress progress(IsTerminal(stderr));
  const std::string folder = nullvor::WithSeparator(folderText);
  auto onEach = [&](const nullvor::RenameEvent& e) {
    const std::string from = folder + std::string(e.Name), to = folder + std::string(e.NewName);
    if (e.Error) {
      progress.Clear();
      std::fprintf(stderr, "%s: %s -> %s: %s\n", kProgram, Shown(from).c_str(), Shown(to).c_str(),
                   nullvor::GermanRenameReason(e.Error).c_str());
    } else if (!o.quiet) {
      progress.Clear();
      if (o.null) {
        std::fwrite(from.data(), 1, from.size() + 1, stdout);  // with its NUL
        std::fwrite(to.data(), 1, to.size() + 1, stdout);
      } else {
        std::printf("%s -> %s\n", Shown(from).c_str(), Shown(to).c_str());
      }
    }
    progress.Update(e.Done, e.Total);
    return stopSignal == 0;
  };
  const nullvor::PassReport report = nullvor::RunPass(
      folderText, o.digits, onEach, o.dryRun ? nullvor::PassMode::Preview : nullvor::PassMode::Rename);
  progress.Clear();
  std::fflush(stdout);

  if (report.ListError)
    std::fprintf(stderr, "%s: %s: %s\n", kProgram, Shown(report.Folder).c_str(),
                 nullvor::GermanFolderReason(report.ListError).c_str());
  const bool nothingSeen = report.Renamed == 0 && report.Failures.empty();
  if (!o.quiet && !(report.ListError && nothingSeen)) {
    const std::size_t failed = report.Failures.size();
    std::fprintf(stderr, "%s: %s: %s %s, %s nicht.\n", kProgram, Shown(report.Folder).c_str(),
                 Files(report.Renamed).c_str(), o.dryRun ? "würden umbenannt" : "umbenannt",
                 std::to_string(failed).c_str());
  }
  if (report.Stopped)
    std::fprintf(stderr, "%s: %s: abgebrochen nach %zu von %zu Dateien.\n", kProgram, Shown(report.Folder).c_str(),
                 report.Done, report.Total);
  if (report.ListError) return kUsageOrFolder;
  return report.Failures.empty() ? kAllRenamed : kSomeNotRenamed;
}

}  // namespace

int main(int argc, char** argv) {
  SetUpConsole();
  const Options options = Parse(Arguments(argc, argv));
  std::signal(SIGINT, OnStopSignal);
  std::signal(SIGTERM, OnStopSignal);
  int status = kAllRenamed;
  for (const std::string& folder : options.folders) {
    if (stopSignal != 0) break;
    status = std::max(status, RunOne(options, folder));
  }
  // Lines that were renamed but could not be told are a failure too.
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    std::fprintf(stderr, "%s: die Ausgabe konnte nicht geschrieben werden\n", kProgram);
    status = kUsageOrFolder;
  }
  return stopSignal != 0 ? 128 + stopSignal : status;
}

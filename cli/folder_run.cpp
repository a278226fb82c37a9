#include "folder_run.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "console.h"
#include "name_analysis.h"
#include "number_width.h"
#include "progress.h"
#include "reasons.h"
#include "records.h"

namespace {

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

// The digit count for one folder: as asked, or with -d auto as many as its
// longest number text has (`longest`), measured in a listing of its own
// before the pass. A folder that cannot be measured gets 0, which renames
// nothing; the pass itself then tells why the folder could not be read.
struct Digits {
  int count;
  std::size_t longest = 0;
};
Digits DigitsFor(const Options& o, const std::string& folderText, const std::string& ownFile) {
  if (!o.undo.empty() || !o.digitsAuto) return {o.digits};
  std::error_code unmeasured;
  const std::size_t longest = nullvor::LongestNumberText(folderText, unmeasured, ownFile);
  return {AsDigitCount(longest), longest};
}

// What the run tells of each file, and the record it writes ahead of each rename.
class Teller {
 public:
  Teller(const Options& o, RunState& state, const std::string& folderText)
      : o_(o), state_(state), folder_(nullvor::WithSeparator(folderText)), progress_(IsTerminal(stderr) && !o.quiet) {}

  bool OnEach(const nullvor::RenameEvent& e) {
    progress_.Update(e.Done, e.Total);
    const bool tell = e.Error || !o_.quiet;
    RecordsFile* records = state_.Records();
    if (!tell && records == nullptr) return state_.GoOn();  // nothing to tell: spare the strings
    if (tell) progress_.Clear();
    const std::string reason = e.Error ? nullvor::GermanRenameReason(e.Error) : std::string();
    bool lost = false;
    if (records != nullptr && records->Told(e.SystemPath, e.Name, e.NewName, reason)) {
      lost = true;
      state_.RecordFailed();
    }
    if (o_.null && tell) {
      // Every outcome, raw, each field ended by NUL: a script needs no
      // unquoting. The folder as the system names it, which an undo finds
      // again, and out before the next rename: a run stopped dead lacks the
      // record of the rename in flight at most.
      nullvor::records::Names(record_, e.SystemPath, e.Name, e.NewName);
      nullvor::records::Outcome(record_, reason);
      if (!WriteAtOnce(stdout, record_)) {
        lost = true;
        state_.OutputFailed();
      }
    }
    // Whoever undoes the run from its records must know what they lack.
    if (lost && !e.Error) state_.Say(Line(e) + ": umbenannt, aber ohne Datensatz");
    if (e.Error) {
      state_.Say(Line(e) + ": " + reason);
    } else if (!o_.null && tell) {
      Write(stdout, Line(e) + "\n");
      if (std::ferror(stdout)) state_.OutputFailed();
    }
    return state_.GoOn();
  }

  // The record of each rename is in its file before the rename is made.
  bool BeforeEach(const nullvor::RenameEvent& e) {
    if (!state_.GoOn()) return false;
    RecordsFile* records = state_.Records();
    if (records == nullptr) return true;
    if (const std::error_code ec = records->Begin(e.SystemPath, e.Name, e.NewName)) {
      progress_.Clear();
      state_.Say(state_.Shown(folder_ + std::string(e.Name)) +
                 ": nicht umbenannt: sein Datensatz lässt sich nicht schreiben: " + nullvor::GermanFileReason(ec));
      state_.RecordFailed();
      return false;
    }
    return true;
  }

  void Done() {
    progress_.Clear();
    if (std::fflush(stdout) != 0) state_.OutputFailed();
  }

 private:
  std::string Line(const nullvor::RenameEvent& e) const {
    return state_.Shown(folder_ + std::string(e.Name)) + " -> " + state_.Shown(folder_ + std::string(e.NewName));
  }

  const Options& o_;
  RunState& state_;
  const std::string folder_;
  Progress progress_;
  std::string record_;
};

// The folder's summary, and whether its files now sort.
void TellSummary(const Options& o, const RunState& state, const std::string& folderText, const Digits& digits,
                 const nullvor::PassReport& report) {
  const std::string shownFolder = state.Named(folderText);
  if (report.ListError) state.Say(shownFolder + ": " + nullvor::GermanFolderReason(report.ListError));
  const bool nothingSeen = report.Renamed == 0 && report.Failures.empty();
  if (!o.quiet && !(report.ListError && nothingSeen)) {
    const bool one = report.Renamed == 1;
    const char* verb = o.dryRun ? (one ? "würde umbenannt" : "würden umbenannt") : "umbenannt";
    std::string chosen;
    if (o.undo.empty() && o.digitsAuto)
      chosen = " Stellenzahl " + std::to_string(digits.count) +
               (static_cast<std::size_t>(digits.count) == digits.longest
                    ? ", so lang ist die längste Zahl."
                    : ", die größte erlaubte; die längste Zahl hat " + std::to_string(digits.longest) + " Stellen.");
    state.Say(shownFolder + ": " + nullvor::FileCount(report.Renamed) + " " + verb + ", " +
              nullvor::GermanCount(report.Failures.size()) + " nicht." + chosen);
    // The folder sorts only when no number is longer than the rest are
    // padded to. Asked after the pass, of the names the folder has now;
    // 0 digits asks for no padding at all.
    if (o.undo.empty() && !o.digitsAuto && digits.count > 0 && !report.ListError && !report.Stopped) {
      std::error_code unread;
      const std::size_t longest = nullvor::LongestNumberText(folderText, unread);
      if (!unread && longest > static_cast<std::size_t>(digits.count) && digits.count < nullvor::kMaxDigitCount)
        state.Say(shownFolder + ": die längste Zahl hat " + std::to_string(longest) + " Stellen, mehr als " +
                  std::to_string(digits.count) + "; richtig sortiert sind alle Dateien erst mit -d " +
                  std::to_string(AsDigitCount(longest)) + " (oder -d auto).");
    }
  }
  if (report.Stopped)
    state.Say(shownFolder + ": abgebrochen nach " + nullvor::GermanCount(report.Done) + " von " +
              nullvor::FileCount(report.Total) + ".");
}

}  // namespace

int RunOne(const Options& o, RunState& state, const std::string& folderText, const Run& run) {
  const std::string ownFile = o.undo.empty() ? OwnFileIn(o, folderText) : std::string();
  const Digits digits = DigitsFor(o, folderText, ownFile);
  Teller teller(o, state, folderText);
  const nullvor::PassReport report =
      run([&teller](const nullvor::RenameEvent& e) { return teller.OnEach(e); },
          [&teller](const nullvor::RenameEvent& e) { return teller.BeforeEach(e); }, digits.count, ownFile);
  teller.Done();
  TellSummary(o, state, folderText, digits, report);
  if (report.ListError) return kUsageOrFolder;
  return report.Failures.empty() ? kAllRenamed : kSomeNotRenamed;
}

// nullvor-cli: the renaming pass of the Nullvor window for scripts and
// terminals, with an exact preview. A thin layer over the engine: every
// rule about names and renaming lives there. This file: what a run does,
// folder by folder; command_line.* reads what it is asked, folder_run.*
// does and tells one folder, run_state.* holds what the folders share.
#include <algorithm>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "command_line.h"
#include "console.h"
#include "folder_run.h"
#include "reasons.h"
#include "records.h"
#include "records_file.h"
#include "renaming_pass.h"
#include "run_state.h"

namespace {

// A recorded folder as a user writes it: without its separator, but for a root.
std::string WithoutSeparator(std::string folder) {
  if (folder.size() > 1 && folder.back() == nullvor::kPathSeparator && folder[folder.size() - 2] != ':')
    folder.pop_back();
  return folder;
}

}  // namespace

int main(int argc, char** argv) {
  SetUpConsole();
  RunState state(nullvor::TerminalQuoting());
  const Options options = Parse(Arguments(argc, argv), state);
  const nullvor::PassMode mode = options.dryRun ? nullvor::PassMode::Preview : nullvor::PassMode::Rename;
  // Each folder to do, as it is named, and what to do there.
  std::vector<std::pair<std::string, Run>> runs;
  nullvor::UndoPlan plan;
  if (!options.undo.empty()) {
    const std::string shownRecords = state.Named(options.undo);
    // Read in pieces, each record checked as it comes, before the first
    // rename: nothing of a stream that is foreign is done.
    nullvor::UndoPlanner planner(state.Quoting());
    if (const std::error_code unread =
            ReadInPieces(options.undo, [&planner](std::string_view piece) { return planner.Feed(piece); })) {
      state.Say(shownRecords + ": die Datensätze konnten nicht gelesen werden: " + nullvor::GermanFileReason(unread));
      return kUsageOrFolder;
    }
    plan = planner.Finish();
    if (plan.BadRecord != 0)
      UsageError(shownRecords + ", Datensatz " + nullvor::GermanCount(plan.BadRecord) + " " + plan.Why);
    if (plan.CutRecord != 0)
      state.Say(shownRecords + ", Datensatz " + nullvor::GermanCount(plan.CutRecord) +
                " ist mitten im alten Pfad abgeschnitten, wie ein abgebrochener Lauf ihn hinterlässt; die "
                "Umbenennung darin lässt sich nicht zurücknehmen.");
    if (plan.Folders.empty() && !options.quiet) state.Say(shownRecords + ": keine Umbenennung zurückzunehmen.");
    for (const nullvor::UndoFolder& f : plan.Folders)
      runs.emplace_back(WithoutSeparator(f.Path),
                        [&f, mode](const nullvor::RenameObserver& onEach, const nullvor::RenameObserver& beforeEach,
                                   int, std::string_view) {
                          return nullvor::RunUndo(f.Path, f.Steps, onEach, mode, beforeEach);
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
    std::unique_ptr<RecordsFile> records = RecordsFile::Create(options.records, existed, unmade);
    if (existed)
      UsageError(state.Named(options.records) + " gibt es schon: --records legt die Datei neu an und ersetzt keine");
    if (records == nullptr) {
      state.Say(state.Named(options.records) + ": die Datei für die Datensätze lässt sich nicht anlegen: " +
                nullvor::GermanFileReason(unmade));
      return kUsageOrFolder;
    }
    state.SetRecords(std::move(records));
  }
  // Ctrl+C or a polite kill: the rename in flight finishes, the pass stops
  // before the next one, and the summary still comes.
  CatchStops(OnStop);
  int status = kAllRenamed;
  for (const auto& [folder, run] : runs) {
    // A stop stops the whole run; the folders it spared are named, so
    // that nobody takes them for done.
    if (!state.GoOn()) state.Say(state.Named(folder) + ": nicht begonnen, der Lauf wurde abgebrochen.");
    else status = std::max(status, RunOne(options, state, folder, run));
  }
  status = state.WithOutputStatus(status);
  if (plan.CutRecord != 0) status = std::max(status, static_cast<int>(kSomeNotRenamed));
  if (!state.CloseRecords()) {
    state.Say(state.Named(options.records) + ": die Datensätze konnten nicht alle geschrieben werden");
    status = kUsageOrFolder;
  }
  return StopStatus() != 0 ? StopStatus() : status;
}

#include "renaming_pass.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <utility>
#include <unordered_set>

#include "claimed_names.h"
#include "file_system.h"
#include "name_analysis.h"

namespace nullvor {

std::string WithSeparator(std::string_view folderText) {
  std::string folder(folderText);
  // Windows takes "/" for a separator as well.
  const bool ends = !folder.empty() && (folder.back() == kPathSeparator ||
                                        (kPathSeparator == '\\' && folder.back() == '/'));
  if (!ends) folder += kPathSeparator;
  return folder;
}

std::string_view FolderMeant(std::string_view folderText) {
#ifdef _WIN32
  // Windows drops blanks from the end of a path's last part, but not once a
  // separator is put behind them, which the pass does: they go first. A
  // line break comes along when a line is copied whole.
  const auto trimmed = [](std::string_view text) {
    while (!text.empty() && (text.front() == '\r' || text.front() == '\n')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == '\r' || text.back() == '\n' || text.back() == ' ')) text.remove_suffix(1);
    return text;
  };
  folderText = trimmed(folderText);
  if (folderText.size() >= 2 && folderText.front() == '"' && folderText.back() == '"' &&
      folderText.find('"', 1) == folderText.size() - 1)
    folderText = trimmed(folderText.substr(1, folderText.size() - 2));
#endif
  return folderText;
}

namespace {

// The engine's own reasons, beside the system's.
enum class PassError {
  FolderIsAnother = 1,
  FolderPathUnknown,
  LeftBehind,
  OfAnotherRun,
  WaitsForItsName,
  OfAnotherUser,
  NotProvenOurs,
  FolderUnreadable,
  FolderOfAnotherUser,
  FolderNotProven,
  EmptyLeftover,
  MaybeLeftByAStop,
};

class PassCategory : public std::error_category {
 public:
  const char* name() const noexcept override { return "nullvor"; }
  std::string message(int code) const override {
    switch (static_cast<PassError>(code)) {
      case PassError::FolderIsAnother: return "the folder is another now";
      case PassError::FolderPathUnknown: return "the folder's path is unknown";
      case PassError::LeftBehind: return "something made to rename with is left behind";
      case PassError::OfAnotherRun: return "waits in the side folder of another run";
      case PassError::WaitsForItsName: return "waits in a side folder, its old name taken";
      case PassError::OfAnotherUser: return "lies in a side folder of another user";
      case PassError::NotProvenOurs: return "lies in a folder not proven a side folder";
      case PassError::FolderUnreadable: return "a side folder that cannot be read";
      case PassError::FolderOfAnotherUser: return "a side folder of another user";
      case PassError::FolderNotProven: return "a folder not proven a side folder";
      case PassError::EmptyLeftover: return "an empty folder no run can prove its own";
      case PassError::MaybeLeftByAStop: return "the new name holds what a stopped run may have left";
    }
    return "unknown";
  }
};

// The first refusal a rename would meet, in the order the system asks:
// a read-only mount before any name is looked at (`renamable`: the
// folder's own refusal), a new name the file system cannot hold
// (`lookUp`: what is under it now), the file's own refusal where the
// system asks the file first (Windows), the new name taken (on disk or
// `claimed` by an earlier rename), the folder's refusal, and the file's
// own refusal where it is asked last (Linux). Both predictors answer so.
template <class LookUp, class Claimed, class CheckFile>
std::error_code FirstRefusal(const std::error_code& renamable, const LookUp& lookUp, const Claimed& claimed,
                             const CheckFile& checkFile) {
  if (renamable == std::errc::read_only_file_system) return renamable;
  const std::error_code onDisk = lookUp();
  if (onDisk && onDisk != std::errc::file_exists) return onDisk;  // too long for the file system
  if (kFileRefusesFirst) {
    if (const std::error_code ec = checkFile()) return ec;
  }
  if (onDisk || claimed()) return std::make_error_code(std::errc::file_exists);
  if (renamable) return renamable;
  if (!kFileRefusesFirst) {
    if (const std::error_code ec = checkFile()) return ec;
  }
  return {};
}

// Answers as the rename would, from the folder as it is now.
class RenamePredictor {
 public:
  // `settling`: names of files that wait elsewhere now and come back
  // first, and names that go first.
  RenamePredictor(const Folder& folder, const NameList& names, int digitCount, const Settling& settling)
      : folder_(folder),
        setAside_(settling.comesBack),
        goes_(settling.goes),
        renamable_(folder.CheckRenamable()),
        claimed_([this, &names, digitCount](std::size_t i) {
          return folder_.NameKey(*PaddedName(names.Name(i), digitCount));
        }) {}

  // For listed name `index`, to be renamed to `newName`.
  std::error_code Predict(std::size_t index, const char* name, const std::string& newName) {
    // A name freed by an earlier rename is never the target of a later
    // one: a target's number text is already digitCount long.
    const std::string key = folder_.NameKey(newName);
    const std::uint32_t hash = ClaimedNames::Hash(key);
    const std::error_code ec = FirstRefusal(
        renamable_,
        [&] { return Goes(newName) ? std::error_code() : folder_.LookUp(newName.c_str()); },
        [&] { return claimed_.Contains(key, hash); }, [&] { return CheckFile(name); });
    if (!ec) claimed_.Insert(index, hash);
    return ec;
  }

 private:
  // A file set aside is not where its name is yet; its own refusal is not asked.
  std::error_code CheckFile(const char* name) const {
    if (!setAside_.empty() && std::find(setAside_.begin(), setAside_.end(), name) != setAside_.end()) return {};
    return folder_.CheckFileRenamable(name);
  }
  bool Goes(const std::string& name) const {
    return !goes_.empty() && std::find(goes_.begin(), goes_.end(), name) != goes_.end();
  }

  const Folder& folder_;
  const std::vector<std::string>& setAside_;
  const std::vector<std::string>& goes_;
  std::error_code renamable_;
  ClaimedNames claimed_;
};

// A folder's entries as listed, kept up to date with this run's own
// renames: an undo knows what is under a name without asking the file
// system once more for each, as the pass knows it from its listing. Open
// addressing over views of the names, which outlive it: one probe a look
// and no allocation a step.
class Entries {
 public:
  // Room for the listing and `more` names put in later.
  Entries(const NameList& names, std::size_t more) {
    std::size_t capacity = 16;
    while (capacity < 2 * (names.Count() + more)) capacity *= 2;
    slots_.assign(capacity, Slot{});
    for (std::size_t i = 0; i < names.Count(); ++i) Put(names.Name(i), names.IsDirectory(i) ? kFolder : kFile);
  }
  // Empty where a file is under `name`; `movedHere` tells whether this run put it there.
  std::error_code CheckFile(std::string_view name, bool& movedHere) const {
    const Slot* at = Find(name);
    if (at == nullptr || at->kind == kGone) return std::make_error_code(std::errc::no_such_file_or_directory);
    // Folders are never renamed.
    if (at->kind == kFolder) return std::make_error_code(std::errc::is_a_directory);
    movedHere = at->kind == kMovedHere;
    return {};
  }
  // A file that comes back from where a stopped run set it aside.
  void CameBack(std::string_view name) { Put(name, kMovedHere); }
  // A name a stopped run claimed, whose claim goes first.
  void Gone(std::string_view name) {
    if (Slot* at = Find(name)) at->kind = kGone;
  }
  void Moved(std::string_view from, std::string_view to) {
    Gone(from);
    Put(to, kMovedHere);
  }

 private:
  enum Kind : unsigned char {
    kFile,
    kFolder,
    kMovedHere,
    kGone
  };
  struct Slot {
    const char* name = nullptr;
    std::uint32_t size = 0, hash = 0;
    Kind kind = kGone;
  };
  static std::uint32_t Hash(std::string_view name) { return ClaimedNames::Hash(name); }
  std::size_t Mask() const { return slots_.size() - 1; }
  const Slot* Find(std::string_view name) const {
    const std::uint32_t hash = Hash(name);
    for (std::size_t at = hash & Mask(); slots_[at].name != nullptr; at = (at + 1) & Mask()) {
      const Slot& slot = slots_[at];
      if (slot.hash == hash && std::string_view(slot.name, slot.size) == name) return &slot;
    }
    return nullptr;
  }
  Slot* Find(std::string_view name) { return const_cast<Slot*>(std::as_const(*this).Find(name)); }
  // A name gone keeps its slot, so that a name that comes again takes it.
  void Put(std::string_view name, Kind kind) {
    const std::uint32_t hash = Hash(name);
    std::size_t at = hash & Mask();
    for (; slots_[at].name != nullptr; at = (at + 1) & Mask()) {
      Slot& slot = slots_[at];
      if (slot.hash == hash && std::string_view(slot.name, slot.size) == name) {
        slot.kind = kind;
        return;
      }
    }
    if (++used_ * 2 > slots_.size()) return Grow(name, kind);
    slots_[at] = {name.data(), static_cast<std::uint32_t>(name.size()), hash, kind};
  }
  void Grow(std::string_view name, Kind kind) {
    std::vector<Slot> old(slots_.size() * 2, Slot{});
    old.swap(slots_);
    used_ = 0;
    for (const Slot& slot : old)
      if (slot.name != nullptr) Put({slot.name, slot.size}, slot.kind);
    Put(name, kind);
  }

  std::vector<Slot> slots_;
  std::size_t used_ = 0;
};

// Answers as each step of an undo would, from the folder as it is now and
// the steps before: a name an earlier step takes is taken, one it frees is free.
class UndoPredictor {
 public:
  explicit UndoPredictor(const Folder& folder) : folder_(folder), renamable_(folder.CheckRenamable()) {}

  // For the file now `name` to get `oldName` back; both NUL-terminated,
  // and outliving `entries`.
  std::error_code Predict(const char* name, const char* oldName, Entries& entries) {
    // Asked of the listing before any system call, as the undo does.
    bool movedHere = false;  // there, but not yet on disk
    if (const std::error_code ec = entries.CheckFile(name, movedHere)) return ec;
    const std::error_code ec = FirstRefusal(
        renamable_,
        [&] {
          const std::string to = folder_.NameKey(oldName);
          if (taken_.count(to)) return std::make_error_code(std::errc::file_exists);
          return freed_.count(to) ? std::error_code() : folder_.LookUp(oldName);
        },
        [] { return false; },
        [&] { return movedHere ? std::error_code() : folder_.CheckFileRenamable(name); });
    if (!ec) Moved(name, oldName, entries);
    return ec;
  }

  // `from` is `to` now, by a step or by a rename a stopped run left; both outlive `entries`.
  void Moved(std::string_view from, std::string_view to, Entries& entries) {
    std::string fromKey = folder_.NameKey(from), toKey = folder_.NameKey(to);
    taken_.erase(fromKey);
    freed_.insert(std::move(fromKey));
    freed_.erase(toKey);
    taken_.insert(std::move(toKey));
    entries.Moved(from, to);
  }

 private:
  const Folder& folder_;
  std::error_code renamable_;
  std::unordered_set<std::string> taken_, freed_;
};

// Puts the outcome of one file into `report` and tells `onEach` of it;
// false when that stops the run, which `report` then says, `done` files in.
bool Tell(PassReport& report, const RenameObserver& onEach, const RenameEvent& e, std::size_t done) {
  if (e.Error) report.Failures.push_back({std::string(e.Name), std::string(e.NewName), e.Error});
  else ++report.Renamed;
  if (!onEach || onEach(e)) return true;
  report.Stopped = true;
  report.Done = done;
  return false;
}

// Whether the outcome `r` of a stopped run already stands for the listed
// file `name`, to be renamed to `newName`: a rename left half done still
// to take it away (a preview), or a new name that a stopped run may have
// taken, named already.
bool SettledBefore(const std::vector<ResumedRename>& resumed, std::string_view name, std::string_view newName) {
  return std::any_of(resumed.begin(), resumed.end(), [&](const ResumedRename& r) {
    return r.Name == name && (r.Error ? r.NewName == newName : r.What == ResumedRename::Kind::Pending);
  });
}

// A run as it has begun: the folder listed whole, and what stopped runs
// left settled before anything else, as if it were the first file of this
// run: each outcome told as it comes, or, for a preview, as it will come.
struct Begun {
  NameList names;
  std::vector<ResumedRename> resumed;
  Settling settling;
};

// `steps`: an undo's count of steps; 0 for a pass. False when `onEach`
// stops the run there.
bool Begin(Folder& folder, PassMode mode, bool undo, std::size_t steps, const RenameObserver& onEach,
           std::string_view path, PassReport& report, Begun& begun) {
  report.ListError = folder.List(begun.names);
  const std::size_t total = undo ? steps : begun.names.Count();
  report.Total = total;
  auto tell = [&](const ResumedRename& r) {
    begun.resumed.push_back(r);
    // A step of the undo's own, told when it is taken back.
    if (r.What == ResumedRename::Kind::TakeBack) return true;
    return Tell(report, onEach, {r.Name, r.NewName, r.Error, 0, total, path}, 0);
  };
  if (!folder.FinishStoppedRuns(mode == PassMode::Preview, undo, tell, begun.settling)) return false;
  if (begun.settling.changed) {
    begun.names = NameList();
    report.ListError = folder.List(begun.names);
  }
  // A preview lists what comes back from a side folder where it will be.
  for (const std::string& name : begun.settling.comesBack) begun.names.Add(name, false);
  return true;
}

// After the last rename: what the run made to rename with and could not
// take away is named in the report, as a file that kept its name is.
void FinishRun(Folder& folder, PassMode mode, PassReport& report) {
  std::string left;
  if (mode != PassMode::Rename) return;
  if (const std::error_code ec = folder.Finish(left)) report.Failures.push_back({left, left, ec});
}

}  // namespace

static const PassCategory& ThePassCategory() {
  static const PassCategory category;
  return category;
}

static std::error_code Of(PassError e) { return {static_cast<int>(e), ThePassCategory()}; }

UndoSteps::UndoSteps(std::initializer_list<std::pair<std::string_view, std::string_view>> steps) {
  for (const auto& [name, oldName] : steps) Add(name, oldName);
}

void UndoSteps::Add(std::string_view name, std::string_view oldName, Known known) {
  steps_.push_back({bytes_.size(), static_cast<std::uint16_t>(name.size()), static_cast<std::uint16_t>(oldName.size()),
                    known});
  bytes_.append(name).push_back('\0');
  bytes_.append(oldName).push_back('\0');
}

void UndoSteps::Append(const UndoSteps& more) {
  Reserve(Count() + more.Count(), bytes_.size() + more.bytes_.size());
  for (std::size_t i = 0; i < more.Count(); ++i) Add(more.Name(i), more.OldName(i), more.What(i));
}

void UndoSteps::Reserve(std::size_t steps, std::size_t bytes) {
  steps_.reserve(steps);
  bytes_.reserve(bytes);
}

void UndoSteps::Reverse() { std::reverse(steps_.begin(), steps_.end()); }

std::error_code FolderIsAnother() { return Of(PassError::FolderIsAnother); }
std::error_code FolderPathUnknown() { return Of(PassError::FolderPathUnknown); }
std::error_code LeftBehind() { return Of(PassError::LeftBehind); }
std::error_code OfAnotherRun() { return Of(PassError::OfAnotherRun); }
std::error_code WaitsForItsName() { return Of(PassError::WaitsForItsName); }
std::error_code OfAnotherUser() { return Of(PassError::OfAnotherUser); }
std::error_code NotProvenOurs() { return Of(PassError::NotProvenOurs); }
std::error_code FolderUnreadable() { return Of(PassError::FolderUnreadable); }
std::error_code FolderOfAnotherUser() { return Of(PassError::FolderOfAnotherUser); }
std::error_code FolderNotProven() { return Of(PassError::FolderNotProven); }
std::error_code EmptyLeftover() { return Of(PassError::EmptyLeftover); }
std::error_code MaybeLeftByAStop() { return Of(PassError::MaybeLeftByAStop); }

PassReport RunPass(std::string_view folderText, int digitCount, const RenameObserver& onEach, PassMode mode,
                   std::string_view ownFile, const RenameObserver& beforeEach) {
  PassReport report;
  if (folderText.empty()) return report;
  report.FolderText = WithSeparator(folderText);

  Folder folder(report.FolderText);
  std::string path = folder.Path();
  if (path.empty()) path = report.FolderText;
  // Listed whole before the first rename, so a renamed file is never met again.
  Begun begun;
  if (!Begin(folder, mode, false, 0, onEach, path, report, begun)) {
    FinishRun(folder, mode, report);
    return report;
  }
  const NameList& names = begun.names;

  std::optional<RenamePredictor> predictor;
  if (mode == PassMode::Preview) predictor.emplace(folder, names, digitCount, begun.settling);

  const std::size_t total = names.Count();
  report.Total = report.Done = total;
  for (std::size_t i = 0; i < total; ++i) {
    if (names.IsDirectory(i) || (!ownFile.empty() && names.Name(i) == ownFile)) continue;
    const std::optional<std::string> newName = PaddedName(names.Name(i), digitCount);
    if (!newName) continue;
    if (!begun.resumed.empty() && SettledBefore(begun.resumed, names.Name(i), *newName)) continue;
    // A claim that goes first is no file of the folder's.
    if (predictor && std::find(begun.settling.goes.begin(), begun.settling.goes.end(), names.Name(i)) !=
                         begun.settling.goes.end())
      continue;
    std::string leftAt;
    if (!predictor && beforeEach && !beforeEach({names.Name(i), *newName, {}, i, total, path})) {
      report.Stopped = true;
      report.Done = i;
      break;
    }
    const std::error_code ec = predictor ? predictor->Predict(i, names.CName(i), *newName)
                                         : folder.RenameNoReplace(names.CName(i), newName->c_str(), &leftAt);
    const std::string_view name = leftAt.empty() ? names.Name(i) : std::string_view(leftAt);
    if (!Tell(report, onEach, {name, *newName, ec, i + 1, total, path}, i + 1)) break;
  }
  FinishRun(folder, mode, report);
  return report;
}

PassReport RunUndo(std::string_view folderPath, const UndoSteps& steps, const RenameObserver& onEach, PassMode mode,
                   const RenameObserver& beforeEach) {
  using Known = UndoSteps::Known;
  PassReport report;
  report.FolderText = std::string(folderPath);
  report.Total = steps.Count();
  Folder folder(report.FolderText);
  if (folder.error()) {
    report.ListError = folder.error();
    return report;
  }
  // Only the folder the pass renamed in: a path that leads elsewhere now
  // would take back names in a folder that was never touched.
  const std::string now = folder.Path();
  if (now != report.FolderText) {
    report.ListError = now.empty() ? FolderPathUnknown() : FolderIsAnother();
    return report;
  }
  const std::string& path = report.FolderText;
  Begun begun;
  if (!Begin(folder, mode, true, steps.Count(), onEach, path, report, begun)) {
    FinishRun(folder, mode, report);
    return report;
  }
  const std::vector<ResumedRename>& resumed = begun.resumed;
  // A stopped pass's renames that the records cannot hold, taken back
  // first: they were its last.
  UndoSteps takenBack;
  for (const ResumedRename& r : resumed)
    if (r.What == ResumedRename::Kind::TakeBack) takenBack.Add(r.Name, r.NewName);
  if (!takenBack.Empty()) takenBack.Append(steps);
  const UndoSteps& all = takenBack.Empty() ? steps : takenBack;
  report.Total = all.Count();

  Entries entries(begun.names, all.Count() + begun.settling.comesBack.size());
  for (const std::string& name : begun.settling.comesBack) entries.CameBack(name);
  for (const std::string& name : begun.settling.goes) entries.Gone(name);
  std::optional<UndoPredictor> predictor;
  if (mode == PassMode::Preview) {
    predictor.emplace(folder);
    // The folder as those renames leave it, once finished.
    for (const ResumedRename& r : resumed) {
      bool movedHere = false;
      if (!r.Error && r.What != ResumedRename::Kind::TakeBack && !entries.CheckFile(r.Name, movedHere))
        predictor->Moved(r.Name, r.NewName, entries);
    }
  }
  // Each rename a stopped undo left half done stands for one step, which is not tried again.
  std::vector<bool> stoodFor(resumed.size(), false);

  report.Done = all.Count();
  for (std::size_t i = 0; i < all.Count(); ++i) {
    std::string_view name = all.Name(i);
    const std::string_view oldName = all.OldName(i);
    const Known known = all.What(i);
    // One rename told twice in a row (its run could not take away what
    // it renamed with, and the next one told the rename again) is taken
    // back once.
    if (i > 0 && all.Name(i - 1) == name && all.OldName(i - 1) == oldName) continue;
    const auto same = std::find_if(resumed.begin(), resumed.end(), [&](const ResumedRename& r) {
      return !r.Error && r.What != ResumedRename::Kind::TakeBack &&
             !stoodFor[static_cast<std::size_t>(&r - resumed.data())] && r.Name == name && r.NewName == oldName;
    });
    if (same != resumed.end()) {
      stoodFor[static_cast<std::size_t>(same - resumed.begin())] = true;
      continue;  // a stopped undo's own rename, told already
    }
    // A new name a stopped run may have taken: named already.
    if (std::any_of(resumed.begin(), resumed.end(),
                    [&](const ResumedRename& r) { return r.Error && r.Name == name && r.NewName == oldName; }))
      continue;
    // The record of the rename in flight when a run was stopped dead: only
    // a file under its new name goes back; where there is none, nothing
    // happened.
    const char* cname = all.CName(i);
    if (known == Known::NameCut) {
      std::size_t found = begun.names.Count();
      for (std::size_t at = 0; at < begun.names.Count(); ++at) {
        const std::string_view listed = begun.names.Name(at);
        if (listed.substr(0, name.size()) != name || !PadsTo(oldName, listed)) continue;
        // Two such names: which one it was is not known.
        found = found == begun.names.Count() ? at : begun.names.Count() + 1;
      }
      if (found >= begun.names.Count()) continue;
      name = begun.names.Name(found);
      cname = begun.names.CName(found);
    }
    bool movedHere = false;
    if (known != Known::Whole && entries.CheckFile(name, movedHere)) continue;
    std::error_code ec;
    std::string leftAt;
    if (predictor) {
      ec = predictor->Predict(cname, all.COldName(i), entries);
    } else {
      ec = entries.CheckFile(name, movedHere);
      if (!ec && beforeEach && !beforeEach({name, oldName, {}, i, all.Count(), path})) {
        report.Stopped = true;
        report.Done = i;
        break;
      }
      if (!ec) ec = folder.RenameNoReplace(cname, all.COldName(i), &leftAt);
      if (!ec) entries.Moved(name, oldName);
    }
    const std::string_view told = leftAt.empty() ? name : std::string_view(leftAt);
    if (!Tell(report, onEach, {told, oldName, ec, i + 1, all.Count(), path}, i + 1)) break;
  }
  FinishRun(folder, mode, report);
  return report;
}

}  // namespace nullvor

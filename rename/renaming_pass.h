// The renaming pass: one folder listed whole, then every file in it whose
// name carries an integer in its last parentheses renamed so that number
// text has at least `digitCount` digits. It never replaces a file, never
// enters a sub-folder, never stops early on a failed rename, and hands back
// a report of what it did and could not do; it throws nothing and shows
// nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <utility>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace nullvor {

// One file whose name asked for a new one, right after its rename was tried.
struct RenameEvent {
  std::string_view Name;     // bare name as listed, bytes
  std::string_view NewName;  // bare name it was to get
  std::error_code Error;     // why it kept its name; empty when renamed
  std::size_t Done;          // names of the listing dealt with so far
  std::size_t Total;         // names in the listing
  // The folder renamed in, as the system names it: absolute, through no
  // link, ending with the separator. What a record of the rename keeps, so
  // that it still means this folder when a link on the way points elsewhere.
  std::string_view SystemPath;
};
// Sees each such file as it happens; true lets the pass go on, false stops
// it there, before the next rename, never in the middle of one.
using RenameObserver = std::function<bool(const RenameEvent&)>;

struct RenameFailure {
  std::string Name;
  std::string NewName;
  std::error_code Error;
};

struct PassReport {
  // The folder text as listed, ending with the separator; empty when the
  // folder text was empty and nothing was done.
  std::string FolderText;
  // Why the folder could not be listed, or not to the end.
  std::error_code ListError;
  std::size_t Renamed = 0;
  // Files that kept their names though they asked for new ones, in listing order.
  std::vector<RenameFailure> Failures;
  // Whether the observer stopped the pass, and how far it got then: names
  // of the listing dealt with, of how many.
  bool Stopped = false;
  std::size_t Done = 0;
  std::size_t Total = 0;
};

// The character that ends a folder text before a name is joined to it:
// "/" here, "\\" on Windows.
extern const char kPathSeparator;

// The folder text with the platform's separator at its end; on Windows a
// text that ends with "/" ends with a separator already.
std::string WithSeparator(std::string_view folderText);

// The folder a text means, as Windows reads a path pasted or typed there:
// without blanks at its end and without a line break at either end, then,
// as names cannot hold '"', a text wholly inside one pair of double quotes
// (as Explorer's "Als Pfad kopieren" gives it) means the path inside, again
// without blanks at its end. Elsewhere, where names may end in blanks, the
// text itself.
std::string_view FolderMeant(std::string_view folderText);

enum class PassMode {
  Rename,
  // Renames nothing; each file gets the result its rename would get now:
  // a name taken on disk or by an earlier file of the same pass, a name too
  // long for the file system, a folder whose entries cannot be renamed.
  Preview,
};

// `onEach`, when given, sees every file whose name asked for a new one,
// as it happens, and may stop the pass; the report keeps only the failures.
// `ownFile`, when given, names a file in the folder that the caller made
// for this run (its records), which keeps its name. `beforeEach`, when
// given, sees each file right before its rename is made (its Error empty),
// and may stop the pass there, before that rename: where a record of the
// rename is to be written ahead of it.
PassReport RunPass(std::string_view folderText, int digitCount, const RenameObserver& onEach = {},
                   PassMode mode = PassMode::Rename, std::string_view ownFile = {},
                   const RenameObserver& beforeEach = {});

// Renames to take back, in the order to take them back: the file now
// named Name(i) gets OldName(i) again. The names are kept packed, as a
// listing's are: a million steps cost a few allocations.
class UndoSteps {
 public:
  // What a step's record told of it.
  enum class Known : unsigned char {
    // A rename made.
    Whole,
    // The rename a run stopped dead was making, its outcome unrecorded:
    // the file goes back only where it is under its new name and its old
    // name is free; otherwise nothing happened, and nothing is said.
    InFlight,
    // The same, its new name cut off with the record: Name is how that
    // name begins, and the one name in the folder that pads OldName and
    // begins so is it.
    NameCut,
  };
  UndoSteps() = default;
  UndoSteps(std::initializer_list<std::pair<std::string_view, std::string_view>> steps);

  void Add(std::string_view name, std::string_view oldName, Known known = Known::Whole);
  // The steps of `more` after these.
  void Append(const UndoSteps& more);
  void Reserve(std::size_t steps, std::size_t bytes);
  // Last first, as records are read first first.
  void Reverse();
  std::size_t Count() const { return steps_.size(); }
  bool Empty() const { return steps_.empty(); }
  std::string_view Name(std::size_t i) const { return {CName(i), steps_[i].nameSize}; }
  std::string_view OldName(std::size_t i) const { return {COldName(i), steps_[i].oldSize}; }
  // The same, NUL-terminated for the system calls.
  const char* CName(std::size_t i) const { return bytes_.data() + steps_[i].at; }
  const char* COldName(std::size_t i) const { return CName(i) + steps_[i].nameSize + 1; }
  Known What(std::size_t i) const { return steps_[i].known; }
  void SetWhat(std::size_t i, Known known) { steps_[i].known = known; }

 private:
  struct Step {
    std::size_t at;
    std::uint16_t nameSize, oldSize;
    Known known;
  };
  std::string bytes_;
  std::vector<Step> steps_;
};

// Why an undo did not begin in a folder: its path, as the pass recorded
// it, now leads elsewhere; or the system cannot tell where it leads.
std::error_code FolderIsAnother();
std::error_code FolderPathUnknown();
// Why a run names its own side folder: something it made to rename with
// could not be taken away again.
std::error_code LeftBehind();
// Why a run names a file that waits in a side folder, by where it lies: a
// run that may still work (changed less than ten minutes ago); one that
// stopped, while the file's old name is taken; another user's run; or a
// ".nullvor-*" folder that is no provable side folder of this program.
std::error_code OfAnotherRun();
std::error_code WaitsForItsName();
std::error_code OfAnotherUser();
std::error_code NotProvenOurs();
// Why a run names a ".nullvor-*" folder itself: it cannot be read; it is
// another user's run's; it holds what cannot be proven this program's,
// though no file at its top; it is empty and no run's that can be proven.
std::error_code FolderUnreadable();
std::error_code FolderOfAnotherUser();
std::error_code FolderNotProven();
std::error_code EmptyLeftover();
// Why a file keeps its name where its new name holds an empty file or a
// placeholder that a stopped run may have left there.
std::error_code MaybeLeftByAStop();

// Takes renames back in `folder` (a path as an event's Folder gave it), one
// step after the other in the order given, with the same rename as the
// pass: never replacing, with the same reasons, stops and preview. A file
// no longer under its name, or whose old name is taken, keeps what it has.
// The report's events and failures name each file by its name now and the
// old name it was to get back. `beforeEach` as for RunPass.
PassReport RunUndo(std::string_view folder, const UndoSteps& steps, const RenameObserver& onEach = {},
                   PassMode mode = PassMode::Rename, const RenameObserver& beforeEach = {});

}  // namespace nullvor

// The records of a run, written by the command line and read back for an
// undo. The format, defined here once for both:
//
//   each file that asked for a new name is one record of three fields,
//   each ended by NUL: its old path, its new path, and the reason it kept
//   its name, empty where it was renamed. The paths are absolute, the
//   folder as the system names it; so a record never begins with NUL, and
//   a NUL where a record would begin ends the records: the room a writer
//   reserved ahead, which a kill left unused.
//
// A file of the run's own (--records) is written ahead: a record's names
// before its rename, stored all but their first byte, then that byte; its
// reason after it, front to back, so that a reason cut short still reads
// as a reason. Whatever moment a kill lands on, the file then reads as
// whole records and at most one more whose reason never came: the rename
// in flight; after the NUL that ends them only zeros, and what the kill
// left of one record's names. A stream written once a record, after its rename
// (-0 on standard output), can be cut anywhere by a kill inside a write;
// its last record is then the rename in flight too. Such a record is taken
// back where its file is under its new name and its old name is free, and
// never makes the rest refused; anything else malformed does.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "quoting.h"
#include "renaming_pass.h"

namespace nullvor {

namespace records {
// A record's first two fields, for a rename about to be made, into `out`
// (whose room is kept from one record to the next).
void Names(std::string& out, std::string_view folder, std::string_view name, std::string_view newName);
// Its last field, once the rename was tried, after what `out` holds.
void Outcome(std::string& out, std::string_view reason);
// Stores `bytes` at `at`, where only zeros were, so that a kill at any
// moment leaves either all of them or, where the first byte should be,
// still a zero: all but the first first, then the first.
void Store(char* at, std::string_view bytes);
// Stores `bytes` at `at` front to back: for a reason, which cut short is
// still a reason.
void Append(char* at, std::string_view bytes);
}  // namespace records

// The renames of one folder to take back, in the order to take them back.
struct UndoFolder {
  std::string Path;  // as recorded: absolute, ending with the separator
  UndoSteps Steps;
};

struct UndoPlan {
  // Folders in the order their last renames were recorded; in each, its
  // renames last first, so that renames made one after the other on the
  // same names come apart again.
  std::vector<UndoFolder> Folders;
  // The first record that is not one of a rename here, counted from 1, and
  // what is wrong with it, in German, to follow "Datensatz N"; 0 when every
  // record is sound.
  std::size_t BadRecord = 0;
  std::string Why;
  // A last record cut off within its old path, which no undo can find
  // again; 0 where there is none.
  std::size_t CutRecord = 0;
};

// Reads records as they come, in pieces of any size, and checks each
// before anything is taken back: it is whole, or the last one cut by a
// kill; its two paths name files in one folder, absolute paths of this
// system; and one name is the other with its number padded. Records of
// files that kept their names are passed over. Names in `Why` are quoted
// as `quoting` says. The plan holds the names alone, packed, not the
// records: an undo of a million renames holds a fraction of their file.
class UndoPlanner {
 public:
  explicit UndoPlanner(const Quoting& quoting) : quoting_(quoting) {}
  // False once a record is found bad; the rest is then not read.
  bool Feed(std::string_view piece);
  UndoPlan Finish();

 private:
  bool Record(std::string_view old, std::string_view now, std::string_view reason, UndoSteps::Known known);
  bool Bad(std::string why);

  const Quoting& quoting_;
  UndoPlan plan_;
  std::string partial_;  // a record begun in one piece, ended in the next
  std::size_t record_ = 0;
  bool ended_ = false;  // past a NUL where a record would begin
  std::size_t zerosAfter_ = 0, nulsInCut_ = 0;
  std::unordered_map<std::string, std::size_t> folderAt_;
  std::vector<std::size_t> lastRecord_;  // of each folder
  // The last step added, a rename whose reason may have been the zero
  // that ends the records.
  std::size_t lastFolder_ = 0;
  bool lastIsRename_ = false;
};

// The whole stream at once.
UndoPlan PlanUndo(std::string_view stream, const Quoting& quoting);

}  // namespace nullvor

// What runs stopped dead left in a folder, judged once and then settled
// (a pass, an undo) or foretold (their previews) from that one judgement,
// so that the two cannot disagree.
//
// Contract. Every folder whose name begins ".nullvor-" is looked at, under
// the folder's lock (side_folder_posix.h), and falls in exactly one case
// of SideCase; in a side folder of a stopped run, each side name falls in
// one case of SideNameCase and each mark in one of FlightCase. These three
// enumerations are the state table: each case says what is left, what
// proves it, and what the next run does. The principle: what a run cannot
// prove its own (by what it is: its owner, content only its run wrote, the
// very file) it leaves as it is, and wherever that may hold a file of the
// user's it names it, with where it lies and what to do; it is silent only
// where nothing of the user's is involved.
//
// Which way a rename left half done is settled: the way of the run at
// hand. A pass finishes it and tells it, so that its records hold it; an
// undo takes a pass's rename back (its claim dropped, or, where the rename
// was made, taken back as the undo's first step) and finishes an undo's.
//
// Calling sequence: StoppedRuns(...) judges, holding the lock of each side
// folder it judged stopped until it goes; then Settle, or Foretell.
#pragma once

#include <sys/stat.h>

#include <string>
#include <vector>

#include "file_system.h"
#include "posix_common.h"
#include "side_marks_posix.h"
#include "side_owner_posix.h"

namespace nullvor::posix {

class SideFolder;

// A ".nullvor-*" folder, as a whole.
enum class SideCase {
  // Gone since the listing, or no folder at all (a link): nothing is here.
  Gone,
  // Locked by another run, or its run is known to live (same boot, same
  // PID namespace, its process): left alone, untold; that run tells.
  AtWork,
  // Cannot be opened or listed (another user's, say): left alone; named
  // once, as a folder that may hold files of a stopped run.
  Unreadable,
  // Another user's (the folder, its marks folder or its owner file): never
  // obeyed; each entry in it named as waiting there, or the folder once
  // where no entry shows.
  OfAnotherUser,
  // This user's, but without an owner file that this user's run wrote (a
  // stop in the calls that make or remove it, a damaged owner file, a
  // user's folder of that name): left alone; each entry in it named, or
  // the folder once where no entry shows.
  NotProven,
  // OfAnotherUser or NotProven, holding nothing but an empty marks folder
  // and at most an empty owner file: named once, as one that may be
  // deleted while no run works in the folder.
  Empty,
  // This user's run's, which may still work (another machine, less than
  // the idle limit ago; another PID namespace through another mount; a
  // boot that cannot be told): left alone; each file in it named.
  CannotTell,
  // This user's run's, stopped: each side name and mark settled as below;
  // then it goes, unless something still waits in it.
  Stopped,
};

// A side name (link way) in a stopped run's side folder.
enum class SideNameCase {
  // The folder's entry of the same name is that very file (a stop inside a
  // put back): the side name goes.
  BackUnderOldName,
  // A name in the folder that pads it, or that it pads, is that very file
  // (a stop after L2): the side name goes; a pass tells the rename; an undo
  // takes a padding back as its first step.
  UnderNewName,
  // No name in the folder is that file and its old name is free (a stop
  // after L1): linked back to its old name, never replacing.
  GoesBack,
  // Its old name is taken (made again since): it waits there, named under
  // its place, and the side folder stays, known as this program's.
  Waits,
  // Its old name cannot be looked at: it waits, named, with the reason.
  CannotLook,
};

// A mark (placeholder way) in a stopped run's side folder.
enum class FlightCase {
  // Its new name holds the run's placeholder (its token), its old name a
  // file, the rename goes the way of the run at hand: renamed onto it, told.
  ClaimToFinish,
  // The run's placeholder, and the rename goes the other way, or its old
  // name is gone or a folder: the placeholder goes.
  ClaimToDrop,
  // Its old name gone, its new name a file (a stop after P4): a pass tells
  // the rename (an undo of a wrong tell replaces nothing); an undo takes a
  // padding back as its first step.
  Made,
  // Its old name there, its new name free (a stop before P2): the mark goes.
  NotBegun,
  // Its old name there, its new name an empty file or a placeholder with
  // another token (a stop between the create and the token's write, or
  // another program's file): both stay, named, and so does the mark, so
  // that every run says it until the user has chosen.
  MaybeLeft,
  // Anything else (its new name another's file while the old is there; its
  // old name made again after P4): nothing renamed, nothing removed,
  // nothing told; the mark goes.
  Lost,
  // A name cannot be looked at: nothing done; named, and the mark stays.
  CannotLook,
};

class StoppedRuns {
 public:
  // Judges the folders `names` of the folder `fd`; `undo`: the run at hand
  // takes renames back. `own` is the run's own side folder, never judged,
  // and tells the share's clock where the verdict needs it.
  StoppedRuns(int fd, const std::vector<std::string>& names, bool undo, SideFolder& own);

  // Settles every case, telling `onEach` of each outcome as it comes;
  // false when `onEach` stops it there.
  bool Settle(const ResumeObserver& onEach, Settling& settling);
  // What Settle would tell and change, changing nothing.
  bool Foretell(const ResumeObserver& onEach, Settling& settling) const;

 private:
  struct SideName {
    std::string name, linked;
    SideNameCase what;
    std::error_code error;
  };
  struct Marked {
    Flight flight;
    FlightCase what;
    struct statx placeholder;
    std::error_code error;
  };
  struct Side {
    std::string name;
    SideCase what = SideCase::Unreadable;
    Fd side, marks;
    Owner owner;
    std::vector<std::string> entries;  // named, for the cases that leave it alone
    std::vector<SideName> sideNames;
    std::vector<Marked> flights;
  };

  void Judge(Side& s, SideFolder& own) const;
  void Classify(Side& s) const;
  // The outcomes both Settle and Foretell tell of, before and after acting.
  bool TellLeftAlone(const Side& s, const ResumeObserver& onEach) const;

  const int fd_;
  const bool undo_;
  std::vector<Side> sides_;
};

}  // namespace nullvor::posix

#include "stopped_run_posix.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "placeholder_posix.h"
#include "renaming_pass.h"
#include "side_folder_posix.h"

namespace nullvor::posix {

namespace {

constexpr char kOwner[] = "owner";

using Kind = ResumedRename::Kind;

// Whether the side folder `side`, named `name`, holds nothing of anyone's:
// at most its marks folder, empty but for an empty owner file, as a stop
// in the calls that make it or take it away leaves it.
bool HoldsNothing(int side, const std::string& name) {
  std::error_code ec;
  const std::vector<std::string> top = NamesIn(side, ".", ec);
  if (ec || top.size() > 1 || (top.size() == 1 && top[0] != name)) return false;
  if (top.empty()) return true;
  const Fd marks = OpenFolder(side, name.c_str());
  if (!marks) return false;
  const std::vector<std::string> inside = NamesIn(marks.get(), ".", ec);
  if (ec || inside.size() > 1 || (inside.size() == 1 && inside[0] != kOwner)) return false;
  struct statx owner;
  return inside.empty() || (Look(marks.get(), kOwner, owner) && S_ISREG(owner.stx_mode) && owner.stx_size == 0);
}

// The entries of a side folder a run leaves alone, to be named: all but
// its marks folder.
std::vector<std::string> EntriesOf(int side, const std::string& name) {
  std::error_code ec;
  std::vector<std::string> entries = NamesIn(side, ".", ec);
  struct statx st;
  entries.erase(std::remove_if(entries.begin(), entries.end(),
                               [&](const std::string& e) {
                                 return e == name && Look(side, e.c_str(), st) && S_ISDIR(st.stx_mode);
                               }),
                entries.end());
  return entries;
}

// The latest change in a side folder, by the clock of the file system's
// server: the folders, the owner file and everything in the marks folder.
std::int64_t LastChange(int side, int marks, std::int64_t ownerChanged) {
  std::int64_t last = ownerChanged;
  struct statx st;
  if (LookAt(side, st)) last = std::max<std::int64_t>(last, st.stx_mtime.tv_sec);
  if (LookAt(marks, st)) last = std::max<std::int64_t>(last, st.stx_mtime.tv_sec);
  std::error_code ec;
  for (const std::string& entry : NamesIn(marks, ".", ec))
    if (Look(marks, entry.c_str(), st)) last = std::max<std::int64_t>(last, st.stx_mtime.tv_sec);
  return last;
}

// Takes away the side name `name` of a file that has another name in the
// folder, as judged a moment ago: only while it still has more than this
// one, so that a program that took that other name meanwhile never makes
// the file lose its last.
bool DropSideName(int side, const char* name) {
  struct statx now;
  return Look(side, name, now) && !S_ISDIR(now.stx_mode) && now.stx_nlink >= 2 &&
         Syscalls().unlinkat(side, name, 0) == 0;
}

}  // namespace

StoppedRuns::StoppedRuns(int fd, const std::vector<std::string>& names, bool undo, SideFolder& own)
    : fd_(fd), undo_(undo) {
  if (names.empty()) return;
  // No run makes a side folder while these are judged.
  const FolderLock lock = own.LockFolder();
  for (const std::string& name : names) {
    Side s;
    s.name = name;
    Judge(s, own);
    if (s.what == SideCase::Stopped) Classify(s);
    sides_.push_back(std::move(s));
  }
}

void StoppedRuns::Judge(Side& s, SideFolder& own) const {
  const uid_t me = ::geteuid();
  struct statx held;
  s.side = OpenFolder(fd_, s.name.c_str());
  if (!s.side) {
    // Gone since the listing, or no folder at all (a link): nothing left here.
    s.what = errno == ENOENT || errno == ELOOP || errno == ENOTDIR ? SideCase::Gone : SideCase::Unreadable;
    return;
  }
  if (LookAt(s.side.get(), held) && own.IsOwn(held)) {
    s.what = SideCase::AtWork;  // this run's own
    return;
  }
  std::error_code unread;
  NamesIn(s.side.get(), ".", unread);
  if (unread || !LookAt(s.side.get(), held)) {
    s.what = SideCase::Unreadable;
    return;
  }
  const bool holdsNothing = HoldsNothing(s.side.get(), s.name);
  if (held.stx_uid != me) {
    s.what = holdsNothing ? SideCase::Empty : SideCase::OfAnotherUser;
    if (!holdsNothing) s.entries = EntriesOf(s.side.get(), s.name);
    return;
  }
  // A locked side folder is at work, whatever its owner file says or lacks.
  const bool locked = Syscalls().flock(s.side.get(), LOCK_EX | LOCK_NB) == 0;
  if (!locked && errno == EWOULDBLOCK) {
    s.what = SideCase::AtWork;
    return;
  }
  struct statx marksSeen;
  std::int64_t ownerChanged = 0;
  s.marks = OpenFolder(s.side.get(), s.name.c_str());
  if (!s.marks || !LookAt(s.marks.get(), marksSeen) || marksSeen.stx_uid != me ||
      !ReadOwner(s.marks.get(), me, s.owner, ownerChanged)) {
    s.what = holdsNothing ? SideCase::Empty : SideCase::NotProven;
    if (!holdsNothing) s.entries = EntriesOf(s.side.get(), s.name);
    return;
  }
  const std::int64_t last = LastChange(s.side.get(), s.marks.get(), ownerChanged);
  switch (posix::Judge(s.owner, locked, DeviceOf(fd_), last, [&own] { return own.ServerNow(); })) {
    case Verdict::AtWork: s.what = SideCase::AtWork; break;
    case Verdict::Stopped: s.what = SideCase::Stopped; break;
    case Verdict::CannotTell:
      s.what = SideCase::CannotTell;
      s.entries = EntriesOf(s.side.get(), s.name);
      break;
  }
}

void StoppedRuns::Classify(Side& s) const {
  std::error_code ec;
  for (std::string& entry : NamesIn(s.side.get(), ".", ec)) {
    if (entry == s.name) continue;  // its marks folder, opened as such
    SideName n{std::move(entry), {}, SideNameCase::GoesBack, {}};
    const char* name = n.name.c_str();
    struct statx here, there;
    if (!Look(s.side.get(), name, here)) continue;  // gone meanwhile
    const bool taken = Look(fd_, name, there);
    const std::error_code lookError = taken || errno == ENOENT ? std::error_code() : LastError();
    if (taken && !S_ISDIR(here.stx_mode) && SameFile(here, there)) {
      n.what = SideNameCase::BackUnderOldName;
    } else if (!S_ISDIR(here.stx_mode) && !(n.linked = LinkedName(fd_, n.name, here)).empty()) {
      n.what = SideNameCase::UnderNewName;
    } else if (taken) {
      n.what = SideNameCase::Waits;
    } else if (lookError) {
      n.what = SideNameCase::CannotLook;
      n.error = lookError;
    }
    s.sideNames.push_back(std::move(n));
  }
  for (Flight& flight : MarkedFlights(s.marks.get())) {
    Marked m{std::move(flight), FlightCase::Lost, {}, {}};
    const char *src = m.flight.src.c_str(), *dst = m.flight.dst.c_str();
    struct statx file, made;
    const bool ours = IsLeftPlaceholder(fd_, dst, s.owner.token, m.placeholder);
    const bool srcThere = Look(fd_, src, file);
    const std::error_code srcError = srcThere || errno == ENOENT ? std::error_code() : LastError();
    const bool dstThere = !ours && Look(fd_, dst, made);
    const std::error_code dstError = ours || dstThere || errno == ENOENT ? std::error_code() : LastError();
    // The way of the run at hand wins: a pass pads, an undo takes padding out.
    const bool forward = m.flight.Pads() != undo_;
    if (srcError || dstError) {
      m.what = FlightCase::CannotLook;
      m.error = srcError ? srcError : dstError;
    } else if (ours) {
      m.what = srcThere && !S_ISDIR(file.stx_mode) && forward ? FlightCase::ClaimToFinish : FlightCase::ClaimToDrop;
    } else if (!srcThere) {
      if (dstThere && !S_ISDIR(made.stx_mode)) m.what = FlightCase::Made;
    } else if (!dstThere) {
      m.what = FlightCase::NotBegun;
    } else if (MayBeLeftPlaceholder(fd_, dst)) {
      m.what = FlightCase::MaybeLeft;
    }
    s.flights.push_back(std::move(m));
  }
}

bool StoppedRuns::TellLeftAlone(const Side& s, const ResumeObserver& onEach) const {
  auto folder = [&](std::error_code why) { return onEach({s.name, s.name, why}); };
  auto each = [&](std::error_code why, std::error_code whyFolder) {
    for (const std::string& entry : s.entries)
      if (!onEach({s.name + '/' + entry, entry, why})) return false;
    return !s.entries.empty() || !whyFolder || folder(whyFolder);
  };
  switch (s.what) {
    case SideCase::Gone:
    case SideCase::AtWork: return true;
    case SideCase::Unreadable: return folder(FolderUnreadable());
    case SideCase::OfAnotherUser: return each(OfAnotherUser(), FolderOfAnotherUser());
    case SideCase::NotProven: return each(NotProvenOurs(), FolderNotProven());
    case SideCase::Empty: return folder(EmptyLeftover());
    case SideCase::CannotTell: return each(OfAnotherRun(), {});
    case SideCase::Stopped: return true;
  }
  return true;
}

bool StoppedRuns::Settle(const ResumeObserver& onEach, Settling& settling) {
  for (Side& s : sides_) {
    if (!TellLeftAlone(s, onEach)) return false;
    if (s.what != SideCase::Stopped) continue;
    const int side = s.side.get();
    bool keep = false;  // something waits in it: it stays, known as this program's
    for (const SideName& n : s.sideNames) {
      const std::string at = s.name + '/' + n.name;
      SideNameCase what = n.what;
      // Its other name taken away meanwhile: then it goes back as the only one.
      if ((what == SideNameCase::BackUnderOldName || what == SideNameCase::UnderNewName) &&
          !DropSideName(side, n.name.c_str()))
        what = SideNameCase::GoesBack;
      switch (what) {
        case SideNameCase::BackUnderOldName: break;
        case SideNameCase::UnderNewName: {
          // Under its new name already: the stopped run could not tell of
          // the rename any more; told here, it is in the records.
          const bool pads = n.linked.size() > n.name.size();
          if (!onEach(undo_ && pads ? ResumedRename{n.linked, n.name, {}, Kind::TakeBack}
                                    : ResumedRename{n.name, n.linked, {}, Kind::Made}))
            return false;
          break;
        }
        case SideNameCase::GoesBack:
          if (const std::error_code ec = PutBack(fd_, side, n.name.c_str(), s.owner.token)) {
            keep = true;
            if (!onEach({at, n.name, ec == std::errc::file_exists ? WaitsForItsName() : ec})) return false;
          } else {
            settling.changed = true;
          }
          break;
        case SideNameCase::Waits:
          keep = true;
          if (!onEach({at, n.name, WaitsForItsName()})) return false;
          break;
        case SideNameCase::CannotLook:
          keep = true;
          if (!onEach({at, n.name, n.error})) return false;
          break;
      }
    }
    for (const Marked& m : s.flights) {
      const Flight& f = m.flight;
      const char *src = f.src.c_str(), *dst = f.dst.c_str();
      ResumedRename told{f.src, f.dst, {}, Kind::Made};
      bool tell = false;
      switch (m.what) {
        case FlightCase::ClaimToFinish: {
          struct statx now;
          told.Error = Look(fd_, dst, now) && SameFile(now, m.placeholder) && now.stx_size == m.placeholder.stx_size
                           ? RenameOntoPlaceholder(fd_, src, fd_, dst, s.owner.token, now)
                           : Exists();
          settling.changed = tell = true;
          break;
        }
        case FlightCase::ClaimToDrop:
          if (RemovePlaceholder(fd_, dst, s.owner.token, m.placeholder)) settling.changed = true;
          break;
        case FlightCase::Made:
          tell = true;
          if (undo_ && f.Pads()) told = {f.dst, f.src, {}, Kind::TakeBack};
          break;
        case FlightCase::NotBegun:
        case FlightCase::Lost: break;
        case FlightCase::MaybeLeft:
        case FlightCase::CannotLook:
          keep = tell = true;
          told.Error = m.what == FlightCase::MaybeLeft ? MaybeLeftByAStop() : m.error;
          break;
      }
      // Dealt with: a side folder kept for a file that waits in it must not
      // tell of this rename to every later run.
      if (m.what != FlightCase::MaybeLeft && m.what != FlightCase::CannotLook) Unmark(s.marks.get(), f);
      if (tell && !onEach(told)) return false;
    }
    if (keep) continue;
    bool waiting = false;
    if (!RemoveSideIfDone(fd_, side, s.name, waiting) && !waiting && !onEach({s.name, s.name, LeftBehind()}))
      return false;
  }
  return true;
}

bool StoppedRuns::Foretell(const ResumeObserver& onEach, Settling& settling) const {
  for (const Side& s : sides_) {
    if (!TellLeftAlone(s, onEach)) return false;
    if (s.what != SideCase::Stopped) continue;
    for (const SideName& n : s.sideNames) {
      const std::string at = s.name + '/' + n.name;
      bool goOn = true;
      switch (n.what) {
        case SideNameCase::BackUnderOldName: break;
        case SideNameCase::UnderNewName:
          goOn = onEach(undo_ && n.linked.size() > n.name.size() ? ResumedRename{n.linked, n.name, {}, Kind::TakeBack}
                                                                 : ResumedRename{n.name, n.linked, {}, Kind::Made});
          break;
        case SideNameCase::GoesBack: settling.comesBack.push_back(n.name); break;
        case SideNameCase::Waits: goOn = onEach({at, n.name, WaitsForItsName()}); break;
        case SideNameCase::CannotLook: goOn = onEach({at, n.name, n.error}); break;
      }
      if (!goOn) return false;
    }
    for (const Marked& m : s.flights) {
      const Flight& f = m.flight;
      bool goOn = true;
      switch (m.what) {
        case FlightCase::ClaimToFinish: goOn = onEach({f.src, f.dst, {}, Kind::Pending}); break;
        case FlightCase::ClaimToDrop: settling.goes.push_back(f.dst); break;
        case FlightCase::Made:
          goOn = onEach(undo_ && f.Pads() ? ResumedRename{f.dst, f.src, {}, Kind::TakeBack}
                                          : ResumedRename{f.src, f.dst, {}, Kind::Made});
          break;
        case FlightCase::NotBegun:
        case FlightCase::Lost: break;
        case FlightCase::MaybeLeft: goOn = onEach({f.src, f.dst, MaybeLeftByAStop()}); break;
        case FlightCase::CannotLook: goOn = onEach({f.src, f.dst, m.error}); break;
      }
      if (!goOn) return false;
    }
  }
  return true;
}

}  // namespace nullvor::posix

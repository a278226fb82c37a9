// The owner file of a side folder, and the verdict on whose a side folder
// is and whether the run that made it still works.
//
// Contract. The owner file, "owner" in the marks folder, is written once,
// whole, before anything else goes into the side folder, and holds
//   nullvor side folder
//   machine <machine id>     (each "-" where it could not be read)
//   boot <boot id>
//   pidns <PID namespace>
//   pid <process id>
//   start <its start time in clock ticks since boot>
//   dev <device of the folder, major:minor>
//   token <16 hex digits, random>
// ReadOwner takes only exactly that, in a plain file that belongs to the
// user running, as the side folder and its marks folder must: a shape of
// words proves nothing, and what another user made is never obeyed (root
// trusts only its own). Where the file system keeps no owners, every file
// shows one, and only that user's runs trust what is there.
//
// Judge, for a side folder that is this user's and whose owner file is
// sound, in this order: its lock held by another: at work (the caller has
// asked already); the same boot: on the same device the lock is the whole
// answer, for every process of this kernel whatever its PID namespace;
// through another mount, in the same PID namespace, at work while a
// process of that number and start time lives; the same machine, another
// boot: stopped; another machine, or a boot that cannot be told: stopped
// once nothing in it changed for the idle limit, as the share's own clock
// counts (the server's file times, never this machine's clock), else it
// cannot be told. A live run keeps its side folder changing (a beat) at
// least every `beatEvery`, however slow its renames are.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace nullvor::posix {

// Who runs, as far as this process can tell; "-" for what it cannot read.
struct Identity {
  std::string machine = "-", boot = "-", pidns = "-";
  long pid = 0;
  std::string start = "-";
};

// This process, asked anew after a fork.
const Identity& ThisRun();

struct Owner {
  Identity who;
  std::string dev, token;
};

// The owner file's text for this run in the folder of device `dev`.
std::string OwnerText(const std::string& dev, const std::string& token);
// The device `fd` is on, as the owner file writes it.
std::string DeviceOf(int fd);

// Reads the owner file of the marks folder `marks`, which the caller
// found to be `me`'s, strictly; false where it is no owner file that
// `me`'s run wrote. `changed` gets its time of last change.
bool ReadOwner(int marks, uid_t me, Owner& owner, std::int64_t& changed);

enum class Verdict {
  AtWork,
  Stopped,
  CannotTell
};

// The times the verdict counts with; tests shorten them.
struct Liveness {
  std::chrono::seconds idleLimit{600};
  std::chrono::seconds beatEvery{60};
};
Liveness& LivenessTimes();

// Whether the run that `owner` names still works, for a side folder of
// the folder on device `folderDev`; `locked`: its lock is taken by the
// caller now. `lastChange`: the latest time anything in it changed, by
// the share's clock; `serverNow` tells that clock's time now, asked only
// where the verdict needs it, empty where it cannot be told.
Verdict Judge(const Owner& owner, bool locked, const std::string& folderDev, std::int64_t lastChange,
              const std::function<std::optional<std::int64_t>()>& serverNow);

}  // namespace nullvor::posix

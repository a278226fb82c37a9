// A real file system of its own for one test, mounted where the machine
// allows it and taken down again on every way out, also when the test
// fails: FUSE ones (FAT, exFAT, NTFS, bindfs, sshfs and GNOME's gvfs over a
// private SSH server on loopback), ext4 on a loop image and tmpfs.
#pragma once

#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <string>

#include "temp_folder.h"

namespace nullvor::testing {

// How a rename that never replaces is made there.
enum class Way {
  Flag,
  Link,
  Placeholder
};

struct FuseKind {
  const char* name;
  const char* tools;  // that must be installed
  Way way;
  int raceFiles;  // fusefat takes about a second a file once a folder holds hundreds
  bool ignoresCase;
};

inline void PrintTo(const FuseKind& kind, std::ostream* out) { *out << kind.name; }

class FuseMount {
 public:
  // Skips (with a message) where the machine cannot mount it.
  static std::unique_ptr<FuseMount> Make(const FuseKind& kind, std::string& whyNot) {
    const std::string name = kind.name;
    const bool byKernel = name == "ext4" || name == "tmpfs";
    if (byKernel && ::geteuid() != 0) return whyNot = "mounting " + name + " needs root", nullptr;
    if (!byKernel && !std::filesystem::exists("/dev/fuse")) return whyNot = "no /dev/fuse on this machine", nullptr;
    if (std::system(("for t in " + std::string(kind.tools) + "; do command -v $t >/dev/null || exit 1; done")
                        .c_str()) != 0)
      return whyNot = std::string("not installed: ") + kind.tools, nullptr;
    auto m = std::unique_ptr<FuseMount>(new FuseMount);
    m->name_ = name;
    const std::string w = m->work_.path();
    m->root_ = w + "/mnt";
    std::filesystem::create_directory(m->root_);
    const std::string image = w + "/fs.img", root = m->root_;
    std::string share = root;
    std::string mount;
    if (name == "ext4") {
      mount = "truncate -s 16M '" + image + "' && mkfs.ext4 -q -F '" + image + "' >/dev/null 2>&1 && mount -o loop '" +
              image + "' '" + root + "' >/dev/null 2>&1";
    } else if (name == "tmpfs") {
      mount = "mount -t tmpfs -o size=16M nullvor-test '" + root + "' >/dev/null 2>&1";
    } else if (name == "fat") {
      mount = "truncate -s 16M '" + image + "' && mkfs.vfat '" + image + "' >/dev/null && fusefat -o rw+ '" + image +
              "' '" + root + "' >/dev/null 2>&1";
    } else if (name == "exfat") {
      // exfat-fuse wants a block device: a loop device over the image.
      mount = "truncate -s 64M '" + image + "' && mkfs.exfat '" + image + "' >/dev/null && losetup -f --show '" +
              image + "' >'" + w + "/loop' 2>/dev/null && mount.exfat-fuse \"$(cat '" + w + "/loop')\" '" + root +
              "' >/dev/null 2>&1";
    } else if (name == "ntfs_ignore_case") {
      // clang-format off
      mount = "truncate -s 16M '" + image + "' && mkntfs -F -Q '" + image + "' >/dev/null 2>&1 && lowntfs-3g -o "
              "ignore_case '" + image + "' '" + root + "' >/dev/null 2>&1";
      // clang-format on
    } else if (name == "ntfs") {
      mount = "truncate -s 16M '" + image + "' && mkntfs -F -Q '" + image + "' >/dev/null 2>&1 && ntfs-3g '" +
              image + "' '" + root + "' >/dev/null 2>&1";
    } else if (name == "sshfs" || name == "sshfs_on_ntfs") {
      std::filesystem::create_directory(w + "/source");
      if (name == "sshfs_on_ntfs") mount = NtfsUnder(*m, w + "/source") + " && ";
      // clang-format off
      mount += SshServer(w) + " && sshfs -p \"$(cat port)\" -o \"IdentityFile=$PWD/user\",BatchMode=yes,"
               "StrictHostKeyChecking=no,UserKnownHostsFile=/dev/null \"$(id -un)@127.0.0.1:" + w + "/source\" '" +
               root + "' >/dev/null 2>&1";
      // clang-format on
    } else if (name == "gvfs") {
      // As GNOME's file manager gives an SFTP share: gvfsd in a D-Bus
      // session of the test's own, its FUSE view under the session's
      // runtime folder (/run/user/UID/gvfs on a desktop), the key in an
      // agent, localhost's host key taken unasked.
      std::filesystem::create_directory(w + "/source");
      m->root_ = w + "/run/gvfs";
      // clang-format off
      mount = SshServer(w) + " && mkdir -m 700 run home && "
              "eval \"$(ssh-agent -s -a \"$PWD/agent.sock\")\" >/dev/null && echo $SSH_AGENT_PID >agent.pid && "
              "ssh-add -q user 2>/dev/null && export XDG_RUNTIME_DIR=\"$PWD/run\" HOME=\"$PWD/home\" "
              "GIO_USE_VOLUME_MONITOR=unix DBUS_SESSION_BUS_ADDRESS=\"unix:path=$PWD/bus\" && "
              "dbus-daemon --session --fork --address=\"$DBUS_SESSION_BUS_ADDRESS\" --print-pid=3 3>bus.pid "
              ">/dev/null 2>&1 && timeout 60 gio mount \"sftp://$(id -un)@127.0.0.1:$(cat port)/\" </dev/null "
              ">/dev/null 2>&1";
      // clang-format on
    } else {
      std::filesystem::create_directory(w + "/source");
      if (name == "bindfs_on_ntfs") mount = NtfsUnder(*m, w + "/source") + " && ";
      mount += "bindfs '" + w + "/source' '" + root + "' >/dev/null 2>&1";
    }
    // Every part is taken down again even where the mount fails half way.
    const bool made = std::system(mount.c_str()) == 0;
    if (name == "gvfs") share = m->GvfsShare(w);
    // fusefat says it mounted even where it could not: a mount has a device of its own.
    struct stat work, mounted;
    m->mounted_ = made && ::stat(w.c_str(), &work) == 0 && ::stat(m->root_.c_str(), &mounted) == 0 &&
                  work.st_dev != mounted.st_dev;
    if (!m->mounted_ || !m->WaitFor(share)) {
      m->mounted_ = made;
      m->Release();
      return whyNot = std::string("this machine does not allow mounting ") + kind.name, nullptr;
    }
    // tmpfs takes file flags only since Linux 6.0.
    const std::string probe = share + "/flags";
    m->takesFlags_ = byKernel && std::ofstream(probe).good() &&
                     std::system(("chattr +i '" + probe + "' 2>/dev/null && chattr -i '" + probe + "'").c_str()) == 0;
    std::filesystem::remove(probe);
    // Folders, not the root: FAT16's root holds only 512 entries.
    m->dir_ = share + "/d";
    std::filesystem::create_directory(m->dir_);
    return m;
  }
  ~FuseMount() { Release(); }

  const std::string& dir() const { return dir_; }
  // The same folder through a mount of its own, as another machine mounts
  // the same share (sshfs) or a second bind of it (bindfs): a lock taken
  // through one is not seen through the other. Uncached, so that it shows
  // what the share holds now. Empty where the kind has none.
  std::string SecondView() {
    const std::string w = work_.path(), view = w + "/view";
    const bool sshfs = name_ == "sshfs", bindfs = name_ == "bindfs";
    if (!sshfs && !bindfs) return {};
    if (!viewMounted_) {
      std::filesystem::create_directory(view);
      // clang-format off
      const std::string mount = sshfs
          ? "cd '" + w + "' && sshfs -p \"$(cat port)\" -o \"IdentityFile=$PWD/user\",BatchMode=yes,cache=no,"
            "StrictHostKeyChecking=no,UserKnownHostsFile=/dev/null \"$(id -un)@127.0.0.1:" + w + "/source\" '" +
            view + "' >/dev/null 2>&1"
          : "bindfs '" + w + "/source' '" + view + "' >/dev/null 2>&1";
      // clang-format on
      viewMounted_ = std::system(mount.c_str()) == 0;
      if (!viewMounted_) return {};
    }
    return view + "/d";
  }
  // Whether files here can be made immutable or append-only.
  bool takesFlags() const { return takesFlags_; }
  void Write(const std::string& name, const std::string& content) const {
    std::ofstream(dir_ + "/" + name, std::ios::binary) << content;
  }
  std::string Read(const std::string& name) const {
    std::ifstream in(dir_ + "/" + name, std::ios::binary);
    if (!in) return "<missing>";
    return {std::istreambuf_iterator<char>(in), {}};
  }
  std::set<std::string> Names() const {
    std::set<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir_))
      if (!IsFusesOwn(e.path().filename().string())) names.insert(e.path().filename().string());
    return names;
  }
  // libfuse keeps a file replaced while it is still open under a hidden
  // name until the close reaches it, which comes after the call that
  // replaced it: a name of the file system's own, for a moment.
  static bool IsFusesOwn(const std::string& name) { return name.rfind(".fuse_hidden", 0) == 0; }

 private:
  FuseMount() = default;
  // A command that mounts a fresh NTFS at `source`, for a file system that
  // passes names on to it; Release unmounts it after the mount above it.
  static std::string NtfsUnder(FuseMount& m, const std::string& source) {
    m.lower_ = source;
    const std::string image = m.work_ / "lower.img";
    return "truncate -s 16M '" + image + "' && mkntfs -F -Q '" + image + "' >/dev/null 2>&1 && ntfs-3g '" + image +
           "' '" + source + "' >/dev/null 2>&1";
  }
  // A command that starts an SSH server on loopback for this mount alone,
  // with a key pair for its user, and leaves the shell in `w`.
  static std::string SshServer(const std::string& w) {
    std::ofstream(w + "/sshd_config") << "ListenAddress 127.0.0.1\nHostKey " << w << "/host\nAuthorizedKeysFile " << w
                                      << "/keys\nPidFile " << w << "/sshd.pid\nPasswordAuthentication no\n"
                                      << "PermitRootLogin prohibit-password\nStrictModes no\nUsePAM no\n"
                                      << "Subsystem sftp internal-sftp\n";
    // clang-format off
    return "cd '" + w + "' && ssh-keygen -q -t ed25519 -N '' -f host && ssh-keygen -q -t ed25519 -N '' -f user && "
           "cp user.pub keys && { [ \"$(id -u)\" != 0 ] || mkdir -p /run/sshd; } && "
           "for p in $(shuf -i 20000-60000 -n 8); do /usr/sbin/sshd -f \"$PWD/sshd_config\" -p $p -E sshd.log && "
           "echo $p >port && break; done && [ -s port ]";
    // clang-format on
  }
  // The share's folder in gvfs's view, which shows a mount a moment after
  // gio says it is made.
  std::string GvfsShare(const std::string& w) const {
    std::ifstream portFile(w + "/port");
    std::string port;
    portFile >> port;
    const struct passwd* user = ::getpwuid(::geteuid());
    return root_ + "/sftp:host=127.0.0.1,port=" + port + ",user=" + (user ? user->pw_name : "") + w + "/source";
  }
  bool WaitFor(const std::string& path) const {
    return std::system(("for i in $(seq 100); do [ -d '" + path + "' ] && exit 0; sleep 0.1; done; exit 1").c_str()) ==
           0;
  }
  // Unmounts `path`, waiting while it is busy: a FUSE server keeps the file
  // system below it open until it has exited, a moment after its own
  // unmount. Lazily at last, so that nothing stays mounted, and said.
  static bool Unmount(const std::string& path) {
    // clang-format off
    return std::system(("for i in $(seq 100); do findmnt -rn --mountpoint '" + path + "' >/dev/null || exit 0; "
                        "umount '" + path + "' 2>/dev/null || fusermount -u '" + path + "' 2>/dev/null || sleep 0.1; "
                        "done; umount -l '" + path + "'; exit 1").c_str()) == 0;
    // clang-format on
  }
  // Stops the daemon whose pid `pidFile` holds with all it started in its
  // session, and waits until every one has gone, as each removes files of
  // its own here on its way out.
  bool Stop(const std::string& pidFile) const {
    std::ifstream in(work_ / pidFile);
    long pid = 0;
    if (!(in >> pid) || pid <= 1) return true;
    const std::string p = std::to_string(pid);
    // clang-format off
    return std::system(("kill -TERM -- -" + p + " 2>/dev/null || kill -TERM " + p + " 2>/dev/null || exit 0; "
                        "for i in $(seq 100); do kill -0 -- -" + p + " 2>/dev/null || kill -0 " + p +
                        " 2>/dev/null || exit 0; sleep 0.1; done; kill -KILL -- -" + p + " 2>/dev/null; exit 1")
                           .c_str()) == 0;
    // clang-format on
  }
  void Release() {
    if (viewMounted_ && !Unmount(work_ / "view")) ADD_FAILURE() << "cannot unmount " << (work_ / "view");
    viewMounted_ = false;
    // Nothing left immutable or append-only, or neither could go.
    if (mounted_ && takesFlags_ && std::system(("chattr -R -i -a '" + root_ + "'").c_str()) != 0)
      ADD_FAILURE() << "cannot clear the file flags in " << root_;
    if (mounted_ && !Unmount(root_)) ADD_FAILURE() << "cannot unmount " << root_;
    mounted_ = false;
    if (!lower_.empty() && !Unmount(lower_)) ADD_FAILURE() << "cannot unmount " << lower_;
    lower_.clear();
    for (const char* daemon : {"bus.pid", "agent.pid", "sshd.pid"})
      if (!Stop(daemon)) ADD_FAILURE() << "cannot stop the process of " << daemon << " for " << root_;
    const std::string loop = work_ / "loop";
    if (std::filesystem::exists(loop) && std::filesystem::file_size(loop) > 0 &&
        std::system(("losetup -d \"$(cat '" + loop + "')\"").c_str()) != 0)
      ADD_FAILURE() << "cannot detach the loop device of " << root_;
    std::filesystem::remove(loop);
  }

  TempFolder work_;
  std::string name_, root_, dir_, lower_;
  bool mounted_ = false, takesFlags_ = false, viewMounted_ = false;
};

}  // namespace nullvor::testing

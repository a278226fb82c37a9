// What a run stopped dead leaves in a folder, made as that run would have
// made it: its side folder, the owner file in its stored form, a mark of
// the rename in flight, a placeholder with its token.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

#include "preview_then_pass.h"

namespace nullvor::testing {

inline std::string FirstLineOf(const std::string& path) {
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  return line;
}

// When this process started, in clock ticks since boot.
inline unsigned long long OwnStart() {
  const std::string stat = FirstLineOf("/proc/self/stat");
  const char* p = stat.c_str() + stat.rfind(')') + 1;
  for (int field = 3; field < 22; ++field) {
    while (*p == ' ') ++p;
    while (*p && *p != ' ') ++p;
  }
  return std::strtoull(p, nullptr, 10);
}

struct StoppedOwner {
  std::string machine = FirstLineOf("/etc/machine-id");
  std::string boot = FirstLineOf("/proc/sys/kernel/random/boot_id");
  std::string pidns = std::filesystem::read_symlink("/proc/self/ns/pid").string();
  std::string dev;     // empty: the folder's own
  long pid = 4000000;  // above any pid_max: no such process
  unsigned long long start = 0;
  std::string token = "0123456789abcdef";
  std::string legacy;  // when set, the whole owner file instead

  std::string Text(const std::string& folder) const {
    if (!legacy.empty()) return legacy;
    std::string device = dev;
    if (device.empty()) {
      struct stat st;
      ::stat(folder.c_str(), &st);
      device = std::to_string(major(st.st_dev)) + ":" + std::to_string(minor(st.st_dev));
    }
    return "nullvor side folder\nmachine " + machine + "\nboot " + boot + "\npidns " + pidns + "\npid " +
           std::to_string(pid) + "\nstart " + std::to_string(start) + "\ndev " + device + "\ntoken " + token + "\n";
  }
};

inline std::string PlaceholderOf(const std::string& token) { return "nullvor placeholder " + token + "\n"; }

// Makes the side folder `side` of `folder` with its owner file; returns its path.
inline std::string MakeStoppedSide(const std::string& folder, const std::string& side, const StoppedOwner& owner) {
  const std::string path = folder + "/" + side;
  std::filesystem::create_directories(path + "/" + side);
  std::ofstream(path + "/" + side + "/owner", std::ios::binary) << owner.Text(folder);
  return path;
}

// Marks a rename in flight in the side folder `side` of `folder`: padding
// `added` zeros in at byte `at`, to `newName`.
inline void MarkFlight(const std::string& folder, const std::string& side, std::size_t at, std::size_t added,
                       const std::string& newName) {
  std::filesystem::create_directories(folder + "/" + side + "/" + side + "/P" + std::to_string(at) + "." +
                                      std::to_string(added) + "/" + newName);
}

// Every entry under `dir`, folders as "<folder>", files with their content.
inline std::map<std::string, std::string> Tree(const std::string& dir) {
  std::map<std::string, std::string> tree;
  for (const auto& e : std::filesystem::recursive_directory_iterator(dir)) {
    const std::string name = std::filesystem::relative(e.path(), dir).string();
    if (e.is_directory()) {
      tree[name] = "<folder>";
    } else {
      std::ifstream in(e.path(), std::ios::binary);
      tree[name] = {std::istreambuf_iterator<char>(in), {}};
    }
  }
  return tree;
}

// Folders named as a side folder is, that no run of this program made: a
// name or a shape of names proves nothing, so every run leaves them and
// what is in them as they are, and says nothing of them.
inline void LookalikesStay(const std::string& dir) {
  auto made = [&](const std::string& path, const char* content) {
    std::filesystem::create_directories(std::filesystem::path(dir + "/" + path).parent_path());
    if (content) std::ofstream(dir + "/" + path, std::ios::binary) << content;
    else std::filesystem::create_directory(dir + "/" + path);
  };
  made(".nullvor-abcd", nullptr);
  made(".nullvor-abcf/.nullvor-abcf/owner", "");
  made(".nullvor-abce/.nullvor-abce/owner", "mine, not a program's\n");
  made(".nullvor-abce/z (1)", "the user's");
  made(".nullvor-abc0/z (2)", "the user's too");
  made("z (1)", "another");
  const auto before = Tree(dir);
  const PassReport pass = PreviewThenPass(dir, 0);
  EXPECT_TRUE(pass.Failures.empty()) << Described(pass);
  EXPECT_EQ(Tree(dir), before);
}

}  // namespace nullvor::testing

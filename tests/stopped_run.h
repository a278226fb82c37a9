// What a run stopped dead leaves in a folder, made as that run would have
// made it: its side folder, the owner file in its stored form, a mark of
// the rename in flight, a placeholder with its token.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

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

// The owner file of a stopped run's side folder, as its run wrote it;
// "-" where that run could not read a value.
struct StoppedOwner {
  std::string machine = FirstLineOf("/etc/machine-id");
  std::string boot = FirstLineOf("/proc/sys/kernel/random/boot_id");
  std::string pidns = std::filesystem::read_symlink("/proc/self/ns/pid").string();
  std::string dev;     // empty: the folder's own
  long pid = 4000000;  // above any pid_max: no such process
  std::string start = "0";
  std::string token = "0123456789abcdef";
  std::string text;  // when set, the whole owner file instead

  std::string Text(const std::string& folder) const {
    if (!text.empty()) return text;
    std::string device = dev;
    if (device.empty()) {
      struct stat st;
      ::stat(folder.c_str(), &st);
      device = std::to_string(major(st.st_dev)) + ":" + std::to_string(minor(st.st_dev));
    }
    return "nullvor side folder\nmachine " + machine + "\nboot " + boot + "\npidns " + pidns + "\npid " +
           std::to_string(pid) + "\nstart " + start + "\ndev " + device + "\ntoken " + token + "\n";
  }
};

// Another boot's id, of a machine that is not this one, or none at all.
inline const char kOtherBoot[] = "00000000-0000-4000-8000-000000000000";
inline const char kOtherMachine[] = "0123456789abcdef0123456789abcdef";

inline std::string PlaceholderOf(const std::string& token) { return "nullvor placeholder " + token + "\n"; }

// Makes the side folder `side` of `folder` with its owner file; returns its path.
inline std::string MakeStoppedSide(const std::string& folder, const std::string& side, const StoppedOwner& owner) {
  std::string path = folder + "/" + side;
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
  namespace fs = std::filesystem;
  std::map<std::string, std::string> tree;
  for (const auto& e : std::filesystem::recursive_directory_iterator(dir)) {
    const std::string name = std::filesystem::relative(e.path(), dir).string();
    const auto status = e.symlink_status();
    if (fs::is_symlink(status)) {
      tree[name] = "<link to " + fs::read_symlink(e.path()).string() + ">";
    } else if (fs::is_directory(status)) {
      tree[name] = "<folder>";
    } else if (!fs::is_regular_file(status)) {
      tree[name] = "<other>";  // never opened: a FIFO would wait for a writer
    } else {
      std::ifstream in(e.path(), std::ios::binary);
      tree[name] = {std::istreambuf_iterator<char>(in), {}};
    }
  }
  return tree;
}

// Sets the times of everything in the side folder `side` (the folder
// itself, its marks folder and all in it) `ago` back, as if nothing had
// changed there since; the owner file's by `ownerAgo`.
inline void Untouched(const std::string& side, std::chrono::minutes ago, std::chrono::minutes ownerAgo) {
  namespace fs = std::filesystem;
  const auto now = fs::file_time_type::clock::now();
  const std::string marks = side + "/" + fs::path(side).filename().string();
  for (const auto& e : fs::recursive_directory_iterator(marks))
    fs::last_write_time(e.path(), now - (e.path().filename() == "owner" ? ownerAgo : ago));
  fs::last_write_time(marks, now - ago);
  fs::last_write_time(side, now - ago);
}

// The renames a run told of, as an undo takes them back: the last first.
class Renamed {
 public:
  RenameObserver Observer() {
    return [this](const RenameEvent& e) {
      if (!e.Error) renames_.emplace_back(std::string(e.NewName), std::string(e.Name));
      return true;
    };
  }
  UndoSteps Steps() const {
    UndoSteps steps;
    for (auto at = renames_.rbegin(); at != renames_.rend(); ++at) steps.Add(at->first, at->second);
    return steps;
  }
  std::size_t Count() const { return renames_.size(); }

 private:
  std::vector<std::pair<std::string, std::string>> renames_;
};

// What a report names, "name -> new name: why", in the report's order.
inline std::vector<std::string> Told(const PassReport& report) {
  std::vector<std::string> lines;
  for (const RenameFailure& f : report.Failures)
    lines.push_back(f.Name + " -> " + f.NewName + ": " + f.Error.message());
  return lines;
}
inline std::string Line(const std::string& name, const std::string& newName, std::error_code why) {
  return name + " -> " + newName + ": " + why.message();
}

// Folders named as a side folder is, that no run of this program made
// (or that no run can prove it made): a name, a shape of names or of
// words proves nothing, so every run leaves them and what is in them as
// they are, and names each file in them, and each that holds none.
inline void LookalikesStayNamed(const std::string& dir) {
  namespace fs = std::filesystem;
  auto made = [&](const std::string& path, const char* content) {
    fs::create_directories(fs::path(dir + "/" + path).parent_path());
    if (content) std::ofstream(dir + "/" + path, std::ios::binary) << content;
    else fs::create_directory(dir + "/" + path);
  };
  made(".nullvor-abcd", nullptr);
  made(".nullvor-abcf/.nullvor-abcf/owner", "");
  made(".nullvor-abce/.nullvor-abce/owner", "mine, not a program's\n");
  made(".nullvor-abce/z (1)", "the user's");
  made(".nullvor-abc0/z (2)", "the user's too");
  made(".nullvor-mine/notes.txt", "the user's as well");
  // The one-line owner form of old: three words, a boot's length, a number.
  const std::string oldForm =
      FirstLineOf("/etc/machine-id") + " " + FirstLineOf("/proc/sys/kernel/random/boot_id") + " 4000000\n";
  made(".nullvor-beef/.nullvor-beef/owner", oldForm.c_str());
  made(".nullvor-beef/Brief.txt", "a letter");
  Untouched(dir + "/.nullvor-beef", std::chrono::hours(2), std::chrono::hours(2));
  made("z (1)", "another");
  const auto before = Tree(dir);
  const PassReport pass = PreviewThenPass(dir, 0);
  std::vector<std::string> told = Told(pass);
  std::sort(told.begin(), told.end());
  EXPECT_EQ(told, (std::vector<std::string>{
                      Line(".nullvor-abc0/z (2)", "z (2)", NotProvenOurs()),
                      Line(".nullvor-abcd", ".nullvor-abcd", EmptyLeftover()),
                      Line(".nullvor-abce/z (1)", "z (1)", NotProvenOurs()),
                      Line(".nullvor-abcf", ".nullvor-abcf", EmptyLeftover()),
                      Line(".nullvor-beef/Brief.txt", "Brief.txt", NotProvenOurs()),
                      Line(".nullvor-mine/notes.txt", "notes.txt", NotProvenOurs()),
                  }));
  EXPECT_EQ(Tree(dir), before);
}

}  // namespace nullvor::testing

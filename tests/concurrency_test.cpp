// Other programs at work in the folder while the pass runs, on each real
// file system: creating the names it is about to take, writing late,
// renaming their own files onto its names.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "preview_then_pass.h"
#include "renaming_pass.h"
#include "on_file_systems.h"

namespace nullvor {
namespace {

using namespace nullvor::testing;  // the tests' own helpers

// Another program creates the very names the pass is about to take, as a
// downloader making "name (N)" does: exclusively, just ahead of the pass.
// Whoever gets a name keeps it; no file is replaced.
void ConcurrentCreatorLosesNoFile(const FuseMount& m, const FuseKind& kind) {
  const int kFiles = kind.raceFiles;
  auto target = [](int i) { return "f (" + std::string(5 - std::to_string(i).size(), '0') + std::to_string(i) + ")"; };
  for (int i = 1; i <= kFiles; ++i) m.Write("f (" + std::to_string(i) + ")", "ours " + std::to_string(i));

  std::atomic<std::size_t> done{0};
  std::atomic<bool> stop{false};
  std::vector<char> created(static_cast<std::size_t>(kFiles) + 1, 0);
  std::thread creator([&] {
    const int dir = ::open(m.dir().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    while (!stop) {
      const int next = static_cast<int>(done.load()) + 1;  // the listing keeps creation order here
      for (int i = next; i <= std::min(kFiles, next); ++i) {
        if (created[static_cast<std::size_t>(i)]) continue;
        const int fd = ::openat(dir, target(i).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd < 0) continue;
        const std::string content = "theirs " + std::to_string(i);
        if (::write(fd, content.data(), content.size()) != static_cast<ssize_t>(content.size())) ADD_FAILURE();
        ::close(fd);
        created[static_cast<std::size_t>(i)] = 1;
      }
    }
    ::close(dir);
  });
  const PassReport report = RunPass(m.dir(), 5, [&](const RenameEvent& e) {
    done = e.Done;
    return true;
  });
  stop = true;
  creator.join();

  int theirs = 0, replaced = 0, lost = 0;
  for (int i = 1; i <= kFiles; ++i) {
    const std::string id = std::to_string(i), atTarget = m.Read(target(i)), atSource = m.Read("f (" + id + ")");
    if (created[static_cast<std::size_t>(i)]) {
      ++theirs;
      if (atTarget != "theirs " + id) ++replaced;
      if (atSource != "ours " + id && atTarget != "ours " + id) ++lost;
    } else if (atTarget != "ours " + id) {
      ++lost;
    }
  }
  std::printf("%s: %d names created by the other program during the pass, %d of them replaced, %d files lost\n",
              kind.name, theirs, replaced, lost);
  EXPECT_GT(theirs, 0) << "the creator never got a name: the race was not run";
  EXPECT_EQ(replaced, 0);
  EXPECT_EQ(lost, 0);
  EXPECT_EQ(report.Renamed + report.Failures.size(), static_cast<std::size_t>(kFiles));
}
TEST_P(OnFuseWithoutLinks, ConcurrentCreatorLosesNoFile) { ConcurrentCreatorLosesNoFile(*mount_, GetParam()); }

// Every regular file under `dir`, sub-folders too, by content.
std::multimap<std::string, std::string> ByContent(const std::string& dir) {
  std::multimap<std::string, std::string> found;
  for (const auto& e : std::filesystem::recursive_directory_iterator(dir)) {
    if (!e.is_regular_file()) continue;
    std::ifstream in(e.path(), std::ios::binary);
    found.emplace(std::string(std::istreambuf_iterator<char>(in), {}), e.path().string());
  }
  return found;
}

// Another program opens each placeholder it sees for writing, without
// creating it (as a program that found the name and writes to it does),
// and writes there. Every file of the pass keeps one name; what the other
// writes after the pass's last look at the placeholder is lost, and on
// fusefat, which writes by name, lands in the file renamed there: the
// residual of this way, counted.
TEST_P(OnFuseWithoutLinks, WriterWithoutExclusiveCreateLosesOnlyWhatItWritesLate) {
  const FuseMount& m = *mount_;
  const int kFiles = std::min(GetParam().raceFiles, 300);
  auto target = [](int i) { return "f (" + std::string(5 - std::to_string(i).size(), '0') + std::to_string(i) + ")"; };
  for (int i = 1; i <= kFiles; ++i) m.Write("f (" + std::to_string(i) + ")", "ours " + std::to_string(i));
  std::atomic<std::size_t> done{0};
  std::atomic<bool> stop{false};
  std::vector<char> wrote(static_cast<std::size_t>(kFiles) + 1, 0);
  std::thread writer([&] {
    const int dir = ::open(m.dir().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    while (!stop) {
      const int i = static_cast<int>(done.load()) + 1;
      if (i > kFiles || wrote[static_cast<std::size_t>(i)]) continue;
      const int fd = ::openat(dir, target(i).c_str(), O_RDWR | O_CLOEXEC);
      if (fd < 0) continue;
      // Only into a placeholder: a file renamed there is the user's, and
      // writing into it is that program's own doing.
      char head[20];
      const std::string content = "theirs " + std::to_string(i);
      if (::pread(fd, head, sizeof head, 0) == static_cast<ssize_t>(sizeof head) &&
          std::string(head, sizeof head) == "nullvor placeholder " &&
          ::pwrite(fd, content.data(), content.size(), 0) == static_cast<ssize_t>(content.size()))
        wrote[static_cast<std::size_t>(i)] = 1;
      ::close(fd);
    }
    ::close(dir);
  });
  RunPass(m.dir(), 5, [&](const RenameEvent& e) {
    done = e.Done;
    return true;
  });
  stop = true;
  writer.join();
  int written = 0, theirsLost = 0, oursLost = 0, names = 0;
  const auto all = ByContent(m.dir());
  for (int i = 1; i <= kFiles; ++i) {
    const std::string id = std::to_string(i);
    if (all.count("ours " + id) == 0) ++oursLost;
    names += std::filesystem::exists(m.dir() + "/f (" + id + ")") || std::filesystem::exists(m.dir() + "/" + target(i));
    if (!wrote[static_cast<std::size_t>(i)]) continue;
    ++written;
    bool kept = false;
    for (const auto& [content, path] : all) kept |= content.find("theirs " + id) != std::string::npos;
    if (!kept) ++theirsLost;
  }
  std::printf(
      "%s: the other program wrote into %d placeholders of %d files; %d of those writes lost; %d files of "
      "the pass written over by it\n",
      GetParam().name, written, kFiles, theirsLost, oursLost);
  EXPECT_EQ(names, kFiles);
  EXPECT_LE(oursLost, written);
}

// Another program renames its own files onto the very names the pass is
// renaming away, as it goes: each of its files must survive under some
// name, and so must each of the pass's. Only a file it renames onto a name
// before the pass gets there replaces the file there, by its own doing.
void ConcurrentRenamerLosesNoFile(const FuseMount& m, const FuseKind& kind) {
  const int kFiles = kind.raceFiles;
  const std::string theirs = std::filesystem::path(m.dir()).parent_path().string() + "/theirs";
  std::filesystem::create_directory(theirs);
  auto source = [](int i) { return "f (" + std::to_string(i) + ")"; };
  for (int i = 1; i <= kFiles; ++i) {
    m.Write(source(i), "ours " + std::to_string(i));
    std::ofstream(theirs + "/" + std::to_string(i)) << "theirs " << i;
  }

  // The order the pass will take them in: the listing's.
  std::vector<int> order;
  for (const auto& e : std::filesystem::directory_iterator(m.dir())) {
    const std::string name = e.path().filename().string();
    order.push_back(std::stoi(name.substr(3)));
  }
  std::atomic<std::size_t> done{0};
  std::atomic<bool> stop{false};
  std::vector<char> renamed(static_cast<std::size_t>(kFiles) + 1, 0);
  const auto start = std::chrono::steady_clock::now();
  std::thread renamer([&] {
    const int from = ::open(theirs.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const int to = ::open(m.dir().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    while (!stop) {
      // The file the pass takes next.
      const std::size_t next = done.load();
      if (next >= order.size()) continue;
      const int i = order[next];
      if (renamed[static_cast<std::size_t>(i)]) continue;
      // Spread over the time the pass takes a file, as measured so far, so
      // that it lands at every moment of a rename, not only before it.
      const auto now = std::chrono::steady_clock::now();
      // clang-format off
      const long perFile = next == 0 ? 1000 : static_cast<long>((now - start) / std::chrono::microseconds(1)) /
                                                  static_cast<long>(next);
      // clang-format on
      const auto until = now + std::chrono::microseconds(static_cast<long>(i) * 7919 % std::max(perFile, 1L));
      while (std::chrono::steady_clock::now() < until) {
      }
      if (::renameat(from, std::to_string(i).c_str(), to, source(i).c_str()) == 0)
        renamed[static_cast<std::size_t>(i)] = 1;
    }
    ::close(from);
    ::close(to);
  });
  const PassReport report = RunPass(m.dir(), 6, [&](const RenameEvent& e) {
    done = e.Done;
    return true;
  });
  stop = true;
  renamer.join();

  const std::multimap<std::string, std::string> found = ByContent(m.dir());
  int created = 0, replaced = 0, lost = 0, doubled = 0;
  auto tell = [&](const std::string& content) {
    const std::size_t names = found.count(content);
    lost += names == 0;
    doubled += names > 1;
  };
  for (int i = 1; i <= kFiles; ++i) {
    const std::string ours = "ours " + std::to_string(i), their = "theirs " + std::to_string(i);
    if (!renamed[static_cast<std::size_t>(i)]) {
      tell(ours);
      continue;
    }
    ++created;
    tell(their);
    if (found.count(ours) == 0) ++replaced;  // theirs landed first, on ours: the other program's doing
    else tell(ours);
  }
  std::printf(
      "%s: %d files renamed onto the names by the other program during the pass, %d of them replaced "
      "the pass's file before it got there; %d files lost, %d under two names\n",
      kind.name, created, replaced, lost, doubled);
  EXPECT_GT(created, 0) << "the renamer never got a name: the race was not run";
  EXPECT_EQ(lost, 0);
  EXPECT_EQ(doubled, 0);
  EXPECT_EQ(report.Renamed + report.Failures.size(), static_cast<std::size_t>(kFiles));
}
TEST_P(OnFuseWithLinks, ConcurrentRenamerLosesNoFile) { ConcurrentRenamerLosesNoFile(*mount_, GetParam()); }

// Where the flag is passed on to a server, its promise is the server's:
// another program making the new name, or renaming its own file onto the
// old one, at every moment of the pass.
class ThroughGvfs : public OnFuse {};
TEST_P(ThroughGvfs, ConcurrentCreatorLosesNoFile) { ConcurrentCreatorLosesNoFile(*mount_, GetParam()); }
TEST_P(ThroughGvfs, ConcurrentRenamerLosesNoFile) { ConcurrentRenamerLosesNoFile(*mount_, GetParam()); }

INSTANTIATE_TEST_SUITE_P(Mounts, ThroughGvfs, ::testing::ValuesIn(MountsFor(kThroughGvfs)), NameOf);

}  // namespace
}  // namespace nullvor

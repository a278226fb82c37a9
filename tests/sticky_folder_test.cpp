// A sticky folder, as /tmp is: what the preview says of another user's files.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "as_nobody.h"
#include "preview_then_pass.h"
#include "renaming_pass.h"
#include "temp_folder.h"
#include "on_file_systems.h"

namespace nullvor {
namespace {

using namespace nullvor::testing;  // the tests' own helpers

// In a sticky folder only the owner of a file or of the folder, or a
// process with CAP_FOWNER, may rename the file; anyone else gets EPERM. The
// preview is checked as nobody: this binary runs its hidden test under
// setpriv, on folders prepared here as root.
const char kAsNobodyFolder[] = "NULLVOR_AS_NOBODY_FOLDER";

TEST(StickyFolder, DISABLED_PreviewAgreesWithThePassAsNobody) {
  const char* parent = std::getenv(kAsNobodyFolder);
  if (parent == nullptr) GTEST_SKIP() << "run by StickyFolder.PreviewSaysWhatTheKernelRefusesAnotherUser";
  for (const auto& e : std::filesystem::directory_iterator(parent)) PreviewThenPass(e.path().string(), 3);
}

TEST(StickyFolder, PreviewSaysWhatTheKernelRefusesAnotherUser) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to hand files to other users";
  if (std::system("command -v setpriv >/dev/null") != 0) GTEST_SKIP() << "not installed: setpriv";
  const uid_t nobody = 65534, someoneElse = 65533;
  TempFolder parent;
  std::filesystem::permissions(parent.path(), std::filesystem::perms(0755));
  struct Row {
    std::string folder;
    uid_t folderOwner;
    std::set<std::string> after;
  };
  const std::vector<Row> rows = {
      {"root's", 0, {"mine (001)", "theirs (1)"}},
      {"a third user's", 65532, {"mine (001)", "theirs (1)"}},
      {"nobody's", nobody, {"mine (001)", "theirs (001)"}},  // the folder's owner may
  };
  for (const Row& row : rows) {
    const std::string dir = parent / row.folder;
    std::filesystem::create_directory(dir);
    ASSERT_TRUE(Make(dir + "/mine (1)", "mine") && Make(dir + "/theirs (1)", "theirs"));
    ASSERT_EQ(::chown((dir + "/mine (1)").c_str(), nobody, nobody), 0);
    ASSERT_EQ(::chown((dir + "/theirs (1)").c_str(), someoneElse, someoneElse), 0);
    ASSERT_EQ(::chown(dir.c_str(), row.folderOwner, row.folderOwner), 0);
    ASSERT_EQ(::chmod(dir.c_str(), 01777), 0);
  }

  ASSERT_TRUE(testing::PassesAsNobody("StickyFolder.DISABLED_PreviewAgreesWithThePassAsNobody", kAsNobodyFolder,
                                      parent.path()));

  for (const Row& row : rows) {
    SCOPED_TRACE(row.folder);
    std::set<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(parent / row.folder))
      names.insert(e.path().filename().string());
    EXPECT_EQ(names, row.after);
  }
  // Root may, though it owns neither, by CAP_FOWNER: the file nobody could not rename is renamed now.
  const PassReport asRoot = PreviewThenPass(parent / "a third user's", 3);
  EXPECT_EQ(asRoot.Renamed, 1u);
  EXPECT_TRUE(asRoot.Failures.empty());
}

}  // namespace
}  // namespace nullvor

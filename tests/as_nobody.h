// Runs a hidden test of this very binary as the user nobody, under
// setpriv: what depends on permissions cannot be seen as root, which CI is.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "temp_folder.h"

namespace nullvor::testing {

// Runs `test` (a DISABLED_ one) with `variable` set to `value`.
inline ::testing::AssertionResult PassesAsNobody(const std::string& test, const std::string& variable,
                                                 const std::string& value) {
  // A copy nobody can reach: the build tree may lie in a folder only root enters.
  TempFolder bin;
  std::filesystem::permissions(bin.path(), std::filesystem::perms(0755));
  const std::string self = bin / "tests";
  std::filesystem::copy_file("/proc/self/exe", self);
  std::filesystem::permissions(self, std::filesystem::perms(0755));
  const std::string command = "setpriv --reuid=65534 --regid=65534 --clear-groups env " + variable + "='" + value +
                              "' '" + self + "' --gtest_also_run_disabled_tests --gtest_filter=" + test + " 2>&1";
  FILE* child = ::popen(command.c_str(), "r");
  if (child == nullptr) return ::testing::AssertionFailure() << "cannot run " << command;
  std::string output;
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, child)) > 0;) output.append(buffer, n);
  const int status = ::pclose(child);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || output.find("[  PASSED  ] 1 test") == std::string::npos)
    return ::testing::AssertionFailure() << output;
  return ::testing::AssertionSuccess();
}

}  // namespace nullvor::testing

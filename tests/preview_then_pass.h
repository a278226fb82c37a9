// The preview first, then the pass it foretells: the two reports must agree,
// name for name and error for error.
#pragma once

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "renaming_pass.h"

namespace nullvor::testing {

inline std::string Described(const PassReport& r) {
  std::ostringstream out;
  out << "list error: " << r.ListError.message() << "; renamed " << r.Renamed << "\n";
  for (const RenameFailure& f : r.Failures) out << f.Name << " -> " << f.NewName << ": " << f.Error.message() << "\n";
  return out.str();
}

// Hands back the real report.
inline PassReport PreviewThenPass(const std::string& folder, int digitCount) {
  const PassReport preview = RunPass(folder, digitCount, {}, PassMode::Preview);
  PassReport pass = RunPass(folder, digitCount);
  EXPECT_EQ(Described(preview), Described(pass)) << "preview, then the pass, in " << folder;
  return pass;
}

}  // namespace nullvor::testing

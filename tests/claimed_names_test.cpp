#include "claimed_names.h"

#include <gtest/gtest.h>

namespace nullvor {
namespace {

// The hash only narrows the search: keys that share one stay apart, also
// across the table's growth.
TEST(ClaimedNames, EqualHashesNeverMakeEqualNames) {
  std::vector<std::string> keys;
  for (int i = 0; i < 5000; ++i) keys.push_back("n (" + std::to_string(i) + ")");
  ClaimedNames claimed([&keys](std::size_t i) { return keys[i]; });
  const auto sharedHash = [](std::size_t i) { return static_cast<std::uint32_t>(i % 3); };

  EXPECT_FALSE(claimed.Contains(keys[0], sharedHash(0)));
  for (std::size_t i = 0; i < keys.size(); i += 2) claimed.Insert(i, sharedHash(i));
  for (std::size_t i = 0; i < keys.size(); ++i) {
    EXPECT_EQ(claimed.Contains(keys[i], sharedHash(i)), i % 2 == 0) << keys[i];
    // The right key under another hash is not found: the hash must be the key's.
    EXPECT_FALSE(claimed.Contains(keys[i], 7)) << keys[i];
  }
}

}  // namespace
}  // namespace nullvor

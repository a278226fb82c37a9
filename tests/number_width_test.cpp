#include "number_width.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "file_system.h"

namespace nullvor {
namespace {

struct Entry {
  std::string name;
  bool isDirectory;
};

// The length that pads every number of a listing to one length: the raw
// text as the pass pads it, of files only, of number texts only.
TEST(LongestNumberText, IsTheLongestTextThePassWouldPad) {
  const std::string zeros(254, '0');
  const struct {
    const char* label;
    std::vector<Entry> entries;
    std::size_t longest;
  } rows[] = {
      {"nothing listed", {}, 0},
      {"no number anywhere", {{"Liste.txt", false}, {"Bild (a).png", false}}, 0},
      {"digits of one to five", {{"b (1)", false}, {"b (22)", false}, {"b (55555)", false}, {"b (4444)", false}}, 5},
      {"a folder does not count", {{"b (1)", false}, {"Ordner (1234567)", true}}, 1},
      {"no integer does not count", {{"b (1)", false}, {"b (123456a)", false}, {"b (1.5)", false}}, 1},
      {"only the last parentheses", {{"Foto (12345) Kopie (22).jpg", false}}, 2},
      {"as the text stands: blanks, sign, base mark", {{"c ( 7)", false}, {"d (-0x1F)", false}}, 5},
      {"the longest integer text there is", {{"z (" + zeros + "7)", false}}, 255},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    NameList names;
    for (const Entry& e : row.entries) names.Add(e.name, e.isDirectory);
    EXPECT_EQ(LongestNumberText(names), row.longest);
  }
}

}  // namespace
}  // namespace nullvor

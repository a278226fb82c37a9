/*
 * Finds how many bytes the longest integer in a folder's file names has; the folder overload lists
 * the names and passes them to the counting one.
 */
#include "number_width.h"

#include <algorithm>

#include "file_system.h"
#include "name_analysis.h"
#include "renaming_pass.h"

namespace nullvor {

std::size_t LongestNumberText(const NameList& names, std::string_view ownFile) {
  std::size_t longest = 0;
  for (std::size_t i = 0; i < names.Count(); ++i) {
    if (names.IsDirectory(i) || (!ownFile.empty() && names.Name(i) == ownFile)) continue;
    const std::string_view number = SplitName(names.Name(i)).NumberText;
    // The size is tested first, so only a text that could raise the result is parsed; "007" counts
    // as 3.
    if (number.size() > longest && IsIntegerText(number)) longest = number.size();
  }
  return longest;
}

std::size_t LongestNumberText(std::string_view folderText, std::error_code& error, std::string_view ownFile) {
  Folder folder(WithSeparator(folderText));
  NameList names;
  error = folder.List(names);
  return LongestNumberText(names, ownFile);
}

}  // namespace nullvor

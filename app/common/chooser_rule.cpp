/*
 * Works on the path text alone, without asking the file system.
 */
#include "chooser_rule.h"

namespace nullvor {

std::u16string ChooserStartFolder(std::u16string_view lastAccepted, char16_t separator) {
  std::u16string folder(lastAccepted);
  // The size check spares a lone separator and leaves a character for the second back() to read.
  if (folder.size() > 1 && folder.back() == separator) {
    folder.pop_back();
    if (folder.back() == u':') folder.push_back(separator);
  }
  return folder;
}

std::u16string DroppedFolder(std::u16string_view path, bool isFolder, char16_t separator) {
  if (isFolder) return std::u16string(path);
  const std::size_t last = path.find_last_of(separator);
  // Without a separator the path has no folder part, so the result is empty.
  if (last == std::u16string_view::npos) return {};
  // A root keeps its separator: "C:\", "/", "\\server\share\".
  const bool root = last == 0 || path[last - 1] == u':' || path.find_last_of(separator, last - 1) == 1;
  return std::u16string(path.substr(0, root ? last + 1 : last));
}

}  // namespace nullvor

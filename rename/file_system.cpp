/*
 * Records where each name starts, then appends its bytes.
 */
#include "file_system.h"

namespace nullvor {

void NameList::Add(std::string_view name, bool isDirectory) {
  // Must precede the append: the old length is the offset.
  entries_.push_back({bytes_.size(), static_cast<std::uint32_t>(name.size()), isDirectory});
  bytes_.append(name).push_back('\0');
}

}  // namespace nullvor

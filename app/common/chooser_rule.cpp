#include "chooser_rule.h"

namespace nullvor {

std::u16string ChooserStartFolder(std::u16string_view lastAccepted, char16_t separator) {
  std::u16string folder(lastAccepted);
  if (folder.size() > 1 && folder.back() == separator) {
    folder.pop_back();
    if (folder.back() == u':') folder.push_back(separator);
  }
  return folder;
}

}  // namespace nullvor

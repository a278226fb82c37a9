// How one folder tells names apart: as they are where case counts, or
// case-folded as the file system folds them where it does not (FAT and
// exFAT through FUSE, NTFS through lowntfs-3g -o ignore_case). Asked of
// the folder itself, once each, when a name first needs it: whether it
// finds an ASCII letter under the other case, a letter beyond ASCII, and
// final sigma as sigma.
#pragma once

#include <string>
#include <string_view>

namespace nullvor::posix {

class CaseFolding {
 public:
  // The form under which the folder `fd` tells `name` apart from others.
  std::string Key(int fd, std::string_view name);

  enum class Folding : unsigned char {
    Unknown,
    No,
    Yes
  };

 private:
  Folding ascii_ = Folding::Unknown, other_ = Folding::Unknown, sigma_ = Folding::Unknown;
};

}  // namespace nullvor::posix

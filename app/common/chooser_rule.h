// Where the folder chooser starts, the same in both windows.
#pragma once

#include <string>
#include <string_view>

namespace nullvor {

// The folder to preselect from the one last accepted: one trailing
// separator off, but put back where the path then ends with a colon, so a
// drive root stays "C:\". A root "/" stays "/".
std::u16string ChooserStartFolder(std::u16string_view lastAccepted, char16_t separator);

}  // namespace nullvor

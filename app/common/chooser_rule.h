// Where the folder chooser starts, and what a dropped item puts into
// "Ordner:", the same in both windows.
#pragma once

#include <string>
#include <string_view>

namespace nullvor {

// The folder to preselect from the one last accepted: one trailing
// separator off, but put back where the path then ends with a colon, so a
// drive root stays "C:\". A root "/" stays "/".
std::u16string ChooserStartFolder(std::u16string_view lastAccepted, char16_t separator);

// The folder a path dropped onto the window gives: a folder itself, a file
// the folder it lies in ("C:\" for "C:\x.txt", "/" for "/x").
std::u16string DroppedFolder(std::u16string_view path, bool isFolder, char16_t separator);

}  // namespace nullvor

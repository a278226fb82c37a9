// How long the numbers in a folder are: the digit count at which every file
// the pass pads sorts by its number, since then all those numbers are
// equally long. Read from a listing; renames nothing.
#pragma once

#include <cstddef>
#include <string_view>
#include <system_error>

namespace nullvor {

class NameList;

// The length in bytes of the longest number text among the files in
// `names` that the pass pads at some digit count (no folders, an integer
// in the last parentheses); 0 when no file carries one. `ownFile` names a
// file the pass leaves as it is (see RunPass), which counts for nothing.
std::size_t LongestNumberText(const NameList& names, std::string_view ownFile = {});

// The same for the folder `folderText` names, listed now. When it cannot be
// listed (to the end), `error` tells why and the result counts what was read.
std::size_t LongestNumberText(std::string_view folderText, std::error_code& error, std::string_view ownFile = {});

}  // namespace nullvor

// Why a file kept its name, in plain German words for the people who use
// the program and its command line; UTF-8.
#pragma once

#include <string>
#include <system_error>

namespace nullvor {

// For a file that could not be renamed.
std::string GermanRenameReason(std::error_code ec);
// For a folder that could not be listed.
std::string GermanFolderReason(std::error_code ec);

}  // namespace nullvor

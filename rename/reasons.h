// What the people who use the program and its command line read: why a
// file kept its name, and counts, in plain German; UTF-8.
#pragma once

#include <cstddef>
#include <string>
#include <system_error>

namespace nullvor {

// For a file that could not be renamed.
std::string GermanRenameReason(std::error_code ec);
// For a folder that could not be listed.
std::string GermanFolderReason(std::error_code ec);

// Why a file, such as the records of a run, could not be read.
std::string GermanFileReason(std::error_code ec);

// A count as a German reader writes it: "12.000".
std::string GermanCount(std::size_t n);
// "1 Datei", "12.000 Dateien".
std::string FileCount(std::size_t n);

}  // namespace nullvor

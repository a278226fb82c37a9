// The file of --records, written ahead of each rename (records.h tells
// the format): a record's names stored before its rename, its reason
// after it, each the file's the moment it is stored (console.h's
// MappedFile). The room for a record is reserved before its rename, so
// that a full disk stops the run before the rename that found none.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>

#include "console.h"

class RecordsFile {
 public:
  // Nullptr where it cannot be made (`ec`), or where a name is in the way
  // (`existed`): an existing file may be the records of an earlier run.
  static std::unique_ptr<RecordsFile> Create(const std::string& path, bool& existed, std::error_code& ec);
  ~RecordsFile();

  // Before a rename of `name` to `newName` in `folder`: its names stored,
  // with room for its reason; the error, and nothing stored, where there
  // is no room.
  std::error_code Begin(std::string_view folder, std::string_view name, std::string_view newName);
  // After it: its reason, empty where it was renamed, for the record Begin
  // made. The whole record where no Begin came first (a rename a stopped
  // run left, a file that kept its name before any rename was tried).
  std::error_code Told(std::string_view folder, std::string_view name, std::string_view newName,
                       std::string_view reason);
  // Cuts the file to its records and closes it; the error where they
  // could not all be written.
  std::error_code Close();

 private:
  explicit RecordsFile(std::unique_ptr<MappedFile> file) : file_(std::move(file)) {}
  std::error_code Room(std::size_t bytes);

  std::unique_ptr<MappedFile> file_;
  std::size_t used_ = 0;
  bool begun_ = false;
  std::string bytes_;  // of one record, its room kept
};

#include "records_file.h"

#include <utility>

#include "records.h"

namespace {

// More than any reason is long: what a record needs after its rename is
// there before it, so that no reason goes unwritten for want of room.
constexpr std::size_t kReasonRoom = 1024;

}  // namespace

std::unique_ptr<RecordsFile> RecordsFile::Create(const std::string& path, bool& existed, std::error_code& ec) {
  std::unique_ptr<MappedFile> file = MappedFile::Create(path, existed, ec);
  if (!file) return nullptr;
  return std::unique_ptr<RecordsFile>(new RecordsFile(std::move(file)));
}

RecordsFile::~RecordsFile() {
  if (file_) Close();
}

std::error_code RecordsFile::Room(std::size_t bytes) { return file_->Reserve(used_ + bytes + kReasonRoom); }

std::error_code RecordsFile::Begin(std::string_view folder, std::string_view name, std::string_view newName) {
  nullvor::records::Names(bytes_, folder, name, newName);
  if (const std::error_code ec = Room(bytes_.size())) return ec;
  // What follows the names once they are stored is a reason's room: a
  // kill now leaves the record of the rename in flight.
  nullvor::records::Store(file_->Data() + used_, bytes_);
  if (const std::error_code ec = file_->Written(used_, bytes_.size())) return ec;
  used_ += bytes_.size();
  begun_ = true;
  return {};
}

std::error_code RecordsFile::Told(std::string_view folder, std::string_view name, std::string_view newName,
                                  std::string_view reason) {
  if (std::exchange(begun_, false)) {
    // An empty reason is the zero already there.
    bytes_.clear();
    nullvor::records::Outcome(bytes_, reason);
    if (reason.empty()) return used_ += 1, std::error_code();
    nullvor::records::Append(file_->Data() + used_, bytes_);
    const std::error_code ec = file_->Written(used_, bytes_.size());
    used_ += bytes_.size();
    return ec;
  }
  nullvor::records::Names(bytes_, folder, name, newName);
  nullvor::records::Outcome(bytes_, reason);
  if (const std::error_code ec = Room(bytes_.size())) return ec;
  nullvor::records::Store(file_->Data() + used_, bytes_);
  const std::error_code ec = file_->Written(used_, bytes_.size());
  used_ += bytes_.size();
  return ec;
}

std::error_code RecordsFile::Close() {
  if (!file_) return {};
  const std::error_code ec = file_->Close(used_);
  file_.reset();
  return ec;
}

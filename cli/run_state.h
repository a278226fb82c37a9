// What one run of the program shares among the folders it does: how names
// are shown on this terminal, the file of --records, and whether a line or
// a record could not be written, which stops the run before its next
// rename as a stop by the user does.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "quoting.h"
#include "records_file.h"

enum Exit {
  kAllRenamed = 0,
  kSomeNotRenamed = 1,
  kUsageOrFolder = 2
};

class RunState {
 public:
  explicit RunState(nullvor::Quoting quoting) : quoting_(quoting) {}

  const nullvor::Quoting& Quoting() const { return quoting_; }
  // A name as the shell reads it back.
  std::string Shown(std::string_view text) const { return nullvor::Quoted(text, quoting_); }
  // A name or a value in a sentence, quoted once, as the user wrote it.
  std::string Named(std::string_view text) const { return nullvor::Named(text, quoting_); }
  // One line on standard error, after the program's name.
  void Say(const std::string& line) const;

  // The file of --records, or none.
  RecordsFile* Records() const { return records_.get(); }
  void SetRecords(std::unique_ptr<RecordsFile> records) { records_ = std::move(records); }
  // Cuts and closes the file of --records; false where a record did not
  // reach it, then or before.
  bool CloseRecords();

  // A line or a record on standard output, or a record for the file, that
  // could not be written: the rename after it would be one no undo finds.
  void OutputFailed() { outputFailed_ = true; }
  void RecordFailed() { recordsFailed_ = true; }
  // Whether the run may go on to its next rename: nobody stopped it, and
  // every line and record so far is out.
  bool GoOn() const;
  // `status`, or 2 where standard output could not all be written (said so).
  int WithOutputStatus(int status) const;

 private:
  nullvor::Quoting quoting_;
  std::unique_ptr<RecordsFile> records_;
  bool outputFailed_ = false, recordsFailed_ = false;
};

// The exit status that tells how the user stopped the run (130, 143), 0
// while nobody did. Set from a signal handler or from another thread,
// which can reach nothing but a global: the program's only one.
void OnStop(int exitStatus);
int StopStatus();

/*
 * Joins the global stop status with failure flags that, once set, stay set, to decide whether the
 * run goes on.
 */
#include "run_state.h"

#include <atomic>
#include <cstdio>

#include "command_line.h"
#include "console.h"

namespace {

std::atomic<int> stopStatus{0};
// A signal handler may only touch atomics that take no lock.
static_assert(std::atomic<int>::is_always_lock_free);

}  // namespace

void OnStop(int exitStatus) { stopStatus.store(exitStatus); }
int StopStatus() { return stopStatus.load(); }

void RunState::Say(const std::string& line) const { Write(stderr, kProgram + (": " + line) + "\n"); }

bool RunState::CloseRecords() {
  // A second Close returns no error, so the flag keeps the first failure.
  if (records_ != nullptr && records_->Close()) recordsFailed_ = true;
  return !recordsFailed_;
}

bool RunState::GoOn() const { return StopStatus() == 0 && !outputFailed_ && !recordsFailed_; }

int RunState::WithOutputStatus(int status) const {
  // Buffered lines may fail only at the flush; ferror catches earlier failed writes.
  if (!outputFailed_ && std::fflush(stdout) == 0 && !std::ferror(stdout)) return status;
  Say("die Ausgabe konnte nicht geschrieben werden");
  return kUsageOrFolder;
}

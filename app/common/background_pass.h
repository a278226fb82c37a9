// A pass, or an undo, on a thread of its own, for a window that must keep
// answering while it runs: how far it has got, a way to ask it to stop
// after the rename in flight, and its report, or what it threw, once it
// is done; for a pass also what it renamed, as it renamed it, the way back.
#pragma once

#include <atomic>
#include <cstddef>
#include <exception>
#include <functional>
#include <string>
#include <thread>

#include "renaming_pass.h"
#include "way_back.h"

namespace nullvor {

class BackgroundPass {
 public:
  // Starts the pass; `onFinished` runs on the pass's thread as it ends, to
  // wake the window's event loop.
  BackgroundPass(std::string folder, int digits, std::function<void()> onFinished);
  // Starts the undo of `steps` in `folder` (as the system names it).
  BackgroundPass(std::string folder, UndoSteps steps, std::function<void()> onFinished);
  ~BackgroundPass();
  BackgroundPass(const BackgroundPass&) = delete;
  BackgroundPass& operator=(const BackgroundPass&) = delete;

  void Stop() { stop_ = true; }
  bool Stopping() const { return stop_; }
  bool Finished() const { return finished_; }
  std::size_t Done() const { return done_; }
  std::size_t Total() const { return total_; }

  // Waits for the pass; its report, or rethrows what it threw.
  PassReport Take();
  // After Take: what the pass renamed, also where it was stopped or failed.
  WayBack TakeWayBack() { return std::move(wayBack_); }

 private:
  void Run(const std::function<PassReport(const RenameObserver&)>& work, const std::function<void()>& onFinished);

  std::atomic<bool> stop_{false}, finished_{false};
  std::atomic<std::size_t> done_{0}, total_{0};
  PassReport report_;
  WayBack wayBack_;
  std::exception_ptr failure_;
  std::thread thread_;
};

}  // namespace nullvor

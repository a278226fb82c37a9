/*
 * Runs a rename pass or its undo on a worker thread. Both constructors hand Run the work to do;
 * its observer publishes progress through atomics and answers whether to go on. report_, failure_
 * and wayBack_ are plain members, so other threads may read them only after the join in Take.
 */
#include "background_pass.h"

#include <utility>

namespace nullvor {

// thread_ is the class's last member, so everything the lambda reaches through this exists before
// the thread starts.
BackgroundPass::BackgroundPass(std::string folder, int digits, std::function<void()> onFinished)
    : thread_([this, folder = std::move(folder), digits, onFinished = std::move(onFinished)] {
        Run(
            [&](const RenameObserver& onEach) {
              return RunPass(folder, digits, [&](const RenameEvent& e) {
                // Noted before onEach answers, so the rename after which a pass stops is kept too.
                wayBack_.Note(e);
                return onEach(e);
              });
            },
            onFinished);
      }) {}

BackgroundPass::BackgroundPass(std::string folder, UndoSteps steps, std::function<void()> onFinished)
    : thread_([this, folder = std::move(folder), steps = std::move(steps), onFinished = std::move(onFinished)] {
        Run([&](const RenameObserver& onEach) { return RunUndo(folder, steps, onEach); }, onFinished);
      }) {}

void BackgroundPass::Run(const std::function<PassReport(const RenameObserver&)>& work,
                         const std::function<void()>& onFinished) {
  try {
    report_ = work([this](const RenameEvent& e) {
      done_ = e.Done;
      total_ = e.Total;
      return !stop_;
    });
  } catch (...) {
    failure_ = std::current_exception();
  }
  finished_ = true;
  if (onFinished) onFinished();
}

BackgroundPass::~BackgroundPass() {
  if (thread_.joinable()) thread_.join();
}

PassReport BackgroundPass::Take() {
  if (thread_.joinable()) thread_.join();
  if (failure_) std::rethrow_exception(failure_);
  return std::move(report_);
}

}  // namespace nullvor

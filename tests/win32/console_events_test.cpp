// The console events that stop a console program, sent to the handler the
// program installs: Wine delivers Ctrl+C, but neither Ctrl+Break nor the
// closing of the console window, nor a logoff or a shutdown.
#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <thread>

#include "console.h"
#include "console_events_windows.h"

namespace {

std::atomic<int> stops{0}, lastStatus{0};
void OnStop(int exitStatus) {
  lastStatus = exitStatus;
  ++stops;
}

struct Event {
  const char* label;
  DWORD event;
};

TEST(ConsoleEvents, CtrlCAndCtrlBreakStopThePassGentlyAndTheProgramGoesOn) {
  CatchStops(OnStop);
  for (const Event e : {Event{"Ctrl+C", CTRL_C_EVENT}, Event{"Ctrl+Break", CTRL_BREAK_EVENT}}) {
    SCOPED_TRACE(e.label);
    stops = lastStatus = 0;
    // Handled: Windows does not end the program, which ends once the pass has stopped.
    EXPECT_TRUE(OnConsoleEvent(e.event));
    EXPECT_EQ(stops.load(), 1);
    EXPECT_EQ(lastStatus.load(), 130);
  }
}

TEST(ConsoleEvents, ClosingWaitsForThePassToStopBeforeWindowsEndsTheProgram) {
  CatchStops(OnStop);
  for (const Event e : {Event{"console closed", CTRL_CLOSE_EVENT}, Event{"logoff", CTRL_LOGOFF_EVENT},
                        Event{"shutdown", CTRL_SHUTDOWN_EVENT}}) {
    SCOPED_TRACE(e.label);
    stops = lastStatus = 0;
    // Windows ends the program as soon as the handler returns: it must not,
    // so the rename in flight ends and the program ends of its own. The
    // thread stays blocked until the test program ends.
    auto returned = std::make_shared<std::promise<void>>();
    std::future<void> done = returned->get_future();
    std::thread([returned, event = e.event] {
      OnConsoleEvent(event);
      returned->set_value();
    }).detach();
    for (int i = 0; i < 1000 && stops.load() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(stops.load(), 1);
    EXPECT_EQ(lastStatus.load(), 130);
    EXPECT_EQ(done.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout) << "returned to Windows";
  }
}

TEST(ConsoleEvents, OthersAreLeftToTheNextHandler) {
  CatchStops(OnStop);
  stops = 0;
  EXPECT_FALSE(OnConsoleEvent(7));
  EXPECT_EQ(stops.load(), 0);
}

}  // namespace

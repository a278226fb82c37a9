// The pass on a thread of its own, as both windows run it: what it tells
// while it runs, a stop asked from the window's thread, and what it threw,
// carried back to that thread.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <new>
#include <string>
#include <thread>

#include "background_pass.h"
#include "fake_calls.h"
#include "temp_folder.h"

namespace nullvor {
namespace {

using testing::TempFolder;

void MakeFiles(const TempFolder& dir, int count) {
  for (int i = 1; i <= count; ++i) dir.Write("f" + std::to_string(i) + " (1)", "");
}

TEST(BackgroundPass, TellsHowFarItHasGotAndItsWayBack) {
  TempFolder dir;
  MakeFiles(dir, 2000);
  std::atomic<int> finished{0};
  BackgroundPass pass(dir.path(), 3, [&] { ++finished; });
  std::size_t lastDone = 0;
  while (!pass.Finished()) {
    const std::size_t done = pass.Done();
    EXPECT_GE(done, lastDone);
    EXPECT_LE(done, 2000u);
    lastDone = done;
    std::this_thread::yield();
  }
  const PassReport report = pass.Take();
  EXPECT_EQ(finished.load(), 1);
  EXPECT_EQ(report.Renamed, 2000u);
  EXPECT_FALSE(report.Stopped);
  EXPECT_EQ(pass.Done(), 2000u);
  EXPECT_EQ(pass.Total(), 2000u);
  const WayBack wayBack = pass.TakeWayBack();
  EXPECT_EQ(wayBack.Count(), 2000u);
  EXPECT_TRUE(std::filesystem::exists(dir / "f2000 (001)"));
}

TEST(BackgroundPass, AStopEndsItAfterTheRenameInFlight) {
  TempFolder dir;
  MakeFiles(dir, 20000);
  BackgroundPass pass(dir.path(), 6, {});
  while (pass.Done() == 0 && !pass.Finished()) std::this_thread::yield();
  pass.Stop();
  EXPECT_TRUE(pass.Stopping());
  const PassReport report = pass.Take();
  ASSERT_TRUE(report.Stopped) << "the pass ended before it was asked to stop";
  EXPECT_LT(report.Renamed, 20000u);
  // Each file once, under its old name or its new one, as the report and the way back say.
  std::size_t renamed = 0, kept = 0;
  for (const std::string& name : dir.Names()) (name.find(" (000001)") != std::string::npos ? renamed : kept)++;
  EXPECT_EQ(renamed + kept, 20000u);
  EXPECT_EQ(renamed, report.Renamed);
  EXPECT_EQ(pass.TakeWayBack().Count(), report.Renamed);
}

TEST(BackgroundPass, WhatThePassThrowsReachesTheWindowsThread) {
  TempFolder dir;
  MakeFiles(dir, 3);
  std::atomic<int> finished{0};
  {
    testing::FakeCalls calls(dir.path());
    calls.readdir = [](DIR*) -> dirent* { throw std::bad_alloc(); };  // as appending to the listing would
    BackgroundPass pass(dir.path(), 3, [&] { ++finished; });
    while (!pass.Finished()) std::this_thread::yield();
    EXPECT_THROW(pass.Take(), std::bad_alloc);
  }
  EXPECT_EQ(finished.load(), 1);
  EXPECT_EQ(dir.Names().size(), 3u);
}

}  // namespace
}  // namespace nullvor

// "N von M" on the terminal's last line, once a pass takes a while.
#pragma once

#include <chrono>
#include <cstddef>

class Progress {
 public:
  explicit Progress(bool enabled) : enabled_(enabled), start_(Clock::now()) {}
  void Update(std::size_t done, std::size_t total);
  // Blanks over the line, not an escape sequence, which a Windows console
  // shows as it is unless the program switches it on.
  void Clear();

 private:
  using Clock = std::chrono::steady_clock;
  bool enabled_;
  std::size_t shown_ = 0;  // the width of the line shown, all ASCII
  std::size_t events_ = 0;
  Clock::time_point start_, last_{};
};

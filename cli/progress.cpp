#include "progress.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "console.h"
#include "reasons.h"

void Progress::Update(std::size_t done, std::size_t total) {
  // The clock is asked only now and then: a pass sees 100,000 names a second.
  if (!enabled_ || ++events_ % 64 != 0) return;
  const auto now = Clock::now();
  if (now - start_ < std::chrono::seconds(1) || now - last_ < std::chrono::milliseconds(100)) return;
  last_ = now;
  std::string line(1, '\r');
  line.append(nullvor::GermanCount(done)).append(" von ").append(nullvor::FileCount(total));
  Write(stderr, line);
  shown_ = std::max(shown_, line.size() - 1);
}

void Progress::Clear() {
  if (shown_ > 0) Write(stderr, "\r" + std::string(shown_, ' ') + "\r");
  shown_ = 0;
}

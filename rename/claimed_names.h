// The names a preview has given out so far, kept small: a million of them
// would cost a hundred megabytes as strings and cost 16 here.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace nullvor {

// Each claim is held as the index of the listed name that took it: open
// addressing over 32 bits of the key's hash and that index. A hash that
// matches is checked against the key itself, so the answer stays exact.
class ClaimedNames {
 public:
  // `keyOf(i)` gives again the key that listed name i claimed.
  explicit ClaimedNames(std::function<std::string(std::size_t)> keyOf) : keyOf_(std::move(keyOf)) {}

  static std::uint32_t Hash(std::string_view key) {
    const std::size_t h = std::hash<std::string_view>()(key);
    return static_cast<std::uint32_t>(h ^ (h >> 32));
  }

  bool Contains(std::string_view key, std::uint32_t hash) const {
    if (slots_.empty()) return false;
    for (std::size_t at = hash & Mask(); slots_[at].owner != kEmpty; at = (at + 1) & Mask())
      if (slots_[at].hash == hash && keyOf_(slots_[at].owner) == key) return true;
    return false;
  }

  // A listing of four thousand million names would not fit in memory
  // anyway, so an index always fits 32 bits.
  void Insert(std::size_t owner, std::uint32_t hash) {
    if (2 * (count_ + 1) > slots_.size()) Grow();
    Place({hash, static_cast<std::uint32_t>(owner)});
    ++count_;
  }

 private:
  struct Slot {
    std::uint32_t hash;
    std::uint32_t owner;
  };
  static constexpr std::uint32_t kEmpty = UINT32_MAX;

  std::size_t Mask() const { return slots_.size() - 1; }
  void Place(const Slot& slot) {
    std::size_t at = slot.hash & Mask();
    while (slots_[at].owner != kEmpty) at = (at + 1) & Mask();
    slots_[at] = slot;
  }
  void Grow() {
    std::vector<Slot> old(std::max<std::size_t>(1024, 2 * slots_.size()), Slot{0, kEmpty});
    old.swap(slots_);
    for (const Slot& slot : old)
      if (slot.owner != kEmpty) Place(slot);
  }

  std::function<std::string(std::size_t)> keyOf_;
  std::vector<Slot> slots_;
  std::size_t count_ = 0;
};

}  // namespace nullvor

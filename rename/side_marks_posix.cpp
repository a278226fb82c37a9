/*
 * Turns a rename that only adds or removes zeros into two nested folder names, and back again.
 * Writing derives position, count and direction by comparing the two file names; reading parses
 * the outer folder, rebuilds the old name from the inner one and runs the same derivation again as
 * a check. Both directions therefore have to agree on one spelling.
 */
#include "side_marks_posix.h"

#include <fcntl.h>

#include <cerrno>

#include "name_analysis.h"
#include "posix_common.h"

namespace nullvor::posix {

namespace {

constexpr char kByPlaceholder = 'P';

// A count as the mark writes it: decimal digits, no leading zero.
bool ReadCount(std::string_view text, std::size_t& value) {
  // At most nine digits keeps each value below 10^9, so at + count cannot wrap even in a 32-bit
  // size_t; a lone "0" passes.
  if (text.empty() || text.size() > 9 || (text.size() > 1 && text[0] == '0')) return false;
  value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<std::size_t>(c - '0');
  }
  return true;
}

}  // namespace

std::string Flight::Folder() const {
  return std::string(1, kByPlaceholder) + std::to_string(at) + (removed ? '-' : '.') + std::to_string(count);
}

bool FlightOf(std::string_view src, std::string_view dst, Flight& flight) {
  const bool removed = dst.size() < src.size();
  const std::string_view shorter = removed ? dst : src, longer = removed ? src : dst;
  if (shorter.size() == longer.size() || !PadsTo(shorter, longer)) return false;
  // From "a7" to "a007" this stops at 1 with count 2; from "a07" it stops at 2 with count 1, since
  // the shared prefix takes in zeros already there.
  std::size_t at = 0;
  while (at < shorter.size() && shorter[at] == longer[at]) ++at;
  const std::size_t count = longer.size() - shorter.size();
  // Padding puts zeros in one place; the first byte that differs is there.
  if (longer.substr(at, count).find_first_not_of('0') != std::string_view::npos ||
      longer.substr(at + count) != shorter.substr(at))
    return false;
  flight = {std::string(src), std::string(dst), at, count, removed};
  return true;
}

bool Mark(int marks, const Flight& flight) {
  const PosixSyscalls& sys = Syscalls();
  const std::string folder = flight.Folder();
  if (sys.mkdirat(marks, folder.c_str(), 0700) != 0 && errno != EEXIST) return false;
  return sys.mkdirat(marks, (folder + '/' + flight.dst).c_str(), 0700) == 0 || errno == EEXIST;
}

bool Unmark(int marks, const Flight& flight) {
  // ENOENT counts as success: the mark is gone either way.
  return Syscalls().unlinkat(marks, (flight.Folder() + '/' + flight.dst).c_str(), AT_REMOVEDIR) == 0 ||
         errno == ENOENT;
}

std::vector<Flight> MarkedFlights(int marks) {
  std::vector<Flight> flights;
  std::error_code ec;
  for (const std::string& folder : NamesIn(marks, ".", ec)) {
    const std::string_view name = folder;
    const std::size_t sign = name.find_first_of(".-");
    std::size_t at = 0, count = 0;
    if (name.size() < 4 || name[0] != kByPlaceholder || sign == std::string_view::npos ||
        !ReadCount(name.substr(1, sign - 1), at) || !ReadCount(name.substr(sign + 1), count) || count == 0)
      continue;
    const bool removed = name[sign] == '-';
    for (const std::string& dst : NamesIn(marks, folder.c_str(), ec)) {
      // substr throws when its start lies past the end, so a mark too long for its name is skipped
      // first.
      if (at > dst.size() || (!removed && at + count > dst.size())) continue;
      const std::string src = removed ? dst.substr(0, at) + std::string(count, '0') + dst.substr(at)
                                      : dst.substr(0, at) + dst.substr(at + count);
      // Spelled as this program spells it, for a rename it makes.
      Flight f;
      // "P1.1/a007" rebuilds "a07", whose flight spells "P2.1", so it is dropped.
      if (FlightOf(src, dst, f) && f.Folder() == folder) flights.push_back(std::move(f));
    }
  }
  return flights;
}

}  // namespace nullvor::posix

// The marks of the placeholder way: how a rename in flight is written in
// a side folder's marks folder, so that the next run knows which rename a
// stopped run was making.
//
// Contract. A mark is the folder "P<at>.<count>/<new name>" (zeros put in
// at byte <at>, as a pass pads) or "P<at>-<count>/<new name>" (zeros taken
// out there, as an undo does) in the marks folder: names alone, as fusefat
// loses a write over written bytes. The old name follows from the new one,
// so a mark is written only for a rename that puts zeros in front of a
// number text or takes them out again; any other rename goes unmarked.
// Marks are read strictly: a folder name in any other spelling, bytes put
// in that are not zeros, or a pair of names of which neither pads the other
// is no mark, whatever it looks like.
//
// Calling sequence: FlightOf, then Mark before the rename and Unmark after
// it; MarkedFlights for a stopped run's marks.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace nullvor::posix {

// A rename in flight on the placeholder way.
struct Flight {
  std::string src, dst;
  std::size_t at = 0, count = 0;
  // Zeros taken out, as an undo does, rather than put in, as a pass does.
  bool removed = false;
  // The mark's folder in the marks folder: "P<at>.<count>" or "P<at>-<count>".
  std::string Folder() const;
  // Whether the rename pads: the new name is the longer one.
  bool Pads() const { return !removed; }
};

// The flight of renaming `src` to `dst` where one of them is the other
// with zeros put in front of its number text; false for any other rename.
bool FlightOf(std::string_view src, std::string_view dst, Flight& flight);

// Writes the mark of `flight` in the marks folder `marks`; the mark's
// folder is kept from one rename to the next. False, with errno, where it
// could not be made.
bool Mark(int marks, const Flight& flight);
// Takes the mark away again; false where it stays.
bool Unmark(int marks, const Flight& flight);

// The flights the marks folder `marks` tells of, read strictly.
std::vector<Flight> MarkedFlights(int marks);

}  // namespace nullvor::posix

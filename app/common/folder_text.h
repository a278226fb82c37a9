// What a text in "Ordner:" means, the same in both windows: the text as
// people paste it, from a terminal, Explorer, a file manager or a browser.
#pragma once

#include <string>
#include <string_view>
#include <system_error>

namespace nullvor {

struct FolderTextPlace {
  char separator;    // '/' here, '\\' on Windows
  std::string home;  // what "~" stands for where a shell reads it so; empty: nothing
};

struct MeantFolder {
  // The folder meant, as typed or made from the text; empty: none. With
  // `whyNot`, the text without its blanks and quotes, to name it by.
  std::string folder;
  std::error_code whyNot;  // set where the text names a place that is no folder here
};

// The folder a text means:
// - where names may end in blanks ('/' as separator) and the text names a
//   folder as it stands, that folder;
// - else without blanks, tabs and line breaks at either end, and without
//   one pair of quotes (" or ') around the whole, blanks inside them off too;
// - a file URI (file:///home/anna/Meine%20Fotos, file:///C:/Users/anna) is
//   the path it names, decoded; on Windows file://server/share/x is the
//   share \\server\share\x; another scheme, or here another host, is no
//   folder, and `whyNot` says so;
// - where '/' is the separator, "~" alone and "~/" at the start stand for
//   the home folder, as in a shell.
MeantFolder FolderOfText(std::string_view text, const FolderTextPlace& place);

// `whyNot` of FolderOfText in German, for "Der Ordner „…“ konnte nicht
// gelesen werden: …"; empty for a code of another kind.
std::string GermanFolderTextReason(std::error_code whyNot);

}  // namespace nullvor

// What the command line needs of the system around it.
#pragma once

#include <algorithm>
#include <cstdio>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

// The program's arguments as the engine takes names: bytes on POSIX,
// generalised UTF-8 on Windows (whatever the console's code page).
std::vector<std::string> Arguments(int argc, char** argv);
// Lets the locale tell which characters the terminal can show; a closed
// output is told by a failed write, not by a signal that ends the program.
void SetUpConsole();
bool IsTerminal(std::FILE* stream);
// From now on the ways a user stops a console program call `onStop` with
// the exit status that tells it, instead of ending the program: SIGINT and
// SIGTERM on POSIX (130, 143); on Windows Ctrl+C, Ctrl+Break and closing
// the console window (130), where the program then has a few seconds to
// end before Windows ends it. `onStop` must be safe in a signal handler
// and from another thread.
void CatchStops(void (*onStop)(int exitStatus));
// Text (UTF-8 where the terminal reads it) to stdout or stderr: bytes to a
// pipe or file, characters to a console.
void Write(std::FILE* stream, std::string_view text);
// `bytes` past the stream's buffer in one write, so that a record is out
// whole before the next rename; false when it could not be written.
bool WriteAtOnce(std::FILE* stream, std::string_view bytes);
// The whole of the file `path` (generalised UTF-8 on Windows), or of
// standard input for "-", as bytes; why not when it cannot be read.
std::error_code ReadWhole(const std::string& path, std::string& out);
// A file made new at `path` (generalised UTF-8 on Windows) for writing
// bytes, never one that is there already, not even a link; nullptr when
// it cannot be made, `existed` telling whether a name was in the way.
std::FILE* CreateNew(const std::string& path, bool& existed);
// The name of the file at `path` where it lies directly in `folder` (the
// very folder, however either is written); empty where it lies elsewhere.
std::string NameIn(const std::string& folder, const std::string& path);

// What is left in `in`, closed then unless it is standard input; `size`,
// where known, is how much that is.
inline bool ReadToEnd(std::FILE* in, std::string& out, std::size_t size = 0) {
  // Straight into the string, grown seldom: copies through a buffer and at
  // each growth cost a sixth of an undo of 100,000 renames on tmpfs.
  out.assign(std::max<std::size_t>(size + 1, 65536), '\0');
  std::size_t got = 0;
  for (std::size_t n; (n = std::fread(out.data() + got, 1, out.size() - got, in)) > 0;) {
    got += n;
    if (got == out.size()) out.resize(out.size() * 2);
  }
  out.resize(got);
  const bool read = !std::ferror(in);
  if (in != stdin) std::fclose(in);
  return read;
}

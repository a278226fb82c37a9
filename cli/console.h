// What the command line needs of the system around it.
#pragma once

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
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
// Each piece of the file `path` (generalised UTF-8 on Windows), or of
// standard input for "-", in turn, a few hundred KiB at a time, until
// `piece` says to stop; why not when it cannot be read.
std::error_code ReadInPieces(const std::string& path, const std::function<bool(std::string_view)>& piece);
// A file made new at `path` (generalised UTF-8 on Windows), never over
// one that is there, not even a link, and written through a mapping of
// it: what is stored there is the file's as soon as it is stored, even
// where the program is killed the next moment. Its room is reserved
// ahead, so that a full disk is an ordinary failure to reserve, never a
// fault when a store lands; Close cuts the file to what was stored. On a
// share (NFS, SMB, FUSE), where a mapping reaches the file only once the
// system writes it back, the bytes go out with a write as Written tells
// them, and the file grows as they do.
class MappedFile {
 public:
  // Nullptr where it cannot be made (`ec`), or where a name is in the way
  // (`existed`).
  static std::unique_ptr<MappedFile> Create(const std::string& path, bool& existed, std::error_code& ec);
  virtual ~MappedFile() = default;
  // Room for `size` bytes from the start, zeros where nothing was stored;
  // the error where the disk has not that much.
  virtual std::error_code Reserve(std::size_t size) = 0;
  // Where the file's bytes are, valid until the next Reserve.
  virtual char* Data() = 0;
  // The `size` bytes stored at `at` are the file's now: nothing to do where
  // the file is mapped, else written in one call (cut back where it
  // fails), which a kill can cut as it can a stream's record.
  virtual std::error_code Written(std::size_t at, std::size_t size) = 0;
  // Cuts the file to its first `size` bytes and closes it; the error
  // where what was stored could not all be written.
  virtual std::error_code Close(std::size_t size) = 0;
};
// The name of the file at `path` where it lies directly in `folder` (the
// very folder, however either is written); empty where it lies elsewhere.
std::string NameIn(const std::string& folder, const std::string& path);

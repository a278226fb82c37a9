// Windows only: the calls the Windows layer lists and renames with, behind
// one seam so tests can make them fail the way a failing disk, a network
// share or a filter driver does, which Wine's own files never do.
#pragma once

#include <windows.h>

namespace nullvor {

struct WindowsCalls {
  decltype(&::FindNextFileW) findNextFileW;
  decltype(&::MoveFileExW) moveFileExW;
  decltype(&::GetFileAttributesW) getFileAttributesW;
};

// The calls in use; tests swap entries and restore them.
WindowsCalls& Calls();

}  // namespace nullvor

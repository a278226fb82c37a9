// Windows only: the calls the Windows layer lists with, behind one seam so
// tests can make them fail the way a failing disk or network share does.
#pragma once

#include <windows.h>

namespace nullvor {

struct WindowsCalls {
  BOOL(WINAPI* findNextFileW)(HANDLE, LPWIN32_FIND_DATAW);
};

// The calls in use; tests swap entries and restore them.
WindowsCalls& Calls();

}  // namespace nullvor

// Windows only: the folder text a user gives, in the one form the Windows
// layer opens folders by.
#pragma once

#include <windows.h>

#include <string>

namespace nullvor {

// Makes `text` absolute (against the current directory for a relative one)
// and puts it in the \\?\ long form that lifts MAX_PATH, ending with "\".
// Text already in that form is taken as it is; \\.\ device paths become
// \\?\ ones; a UNC path becomes \\?\UNC\server\share. Gives the Windows
// error, or ERROR_SUCCESS.
DWORD LongFolderPath(const std::wstring& text, std::wstring& out);

}  // namespace nullvor

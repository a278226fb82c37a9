// The folder chooser: the shell's browse-for-folder dialog, which
// remembers the folder last accepted with OK and preselects it next time.
#pragma once

#include <windows.h>

#include <string>

class TSelectDirectoryDialog {
 public:
  // Shows the dialog modally over `owner`; true when a folder was accepted.
  bool Execute(HWND owner);
  // The folder last accepted, as the shell gives it: a full path without
  // a trailing separator, except for a drive root such as "C:\".
  const std::wstring& FileName() const { return fileName_; }

 private:
  std::wstring fileName_;
};

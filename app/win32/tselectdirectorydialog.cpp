/*
 * Runs the shell's folder browser and stores the chosen folder's path, which seeds the next run's
 * preselection; Cancel or a failed conversion leaves the stored path as it was.
 */
#include "tselectdirectorydialog.h"

#include <shlobj.h>

#include <memory>

#include "chooser_rule.h"

namespace {

struct PidlFree {
  void operator()(ITEMIDLIST* pidl) const { CoTaskMemFree(pidl); }
};

int CALLBACK Preselect(HWND dialog, UINT message, LPARAM /*l*/, LPARAM folder) {
  // TRUE marks the folder as a path string, not an item list.
  if (message == BFFM_INITIALIZED && folder != 0) SendMessageW(dialog, BFFM_SETSELECTIONW, TRUE, folder);
  return 0;
}

}  // namespace

bool TSelectDirectoryDialog::Execute(HWND owner) {
  std::wstring start;
  if (!fileName_.empty()) {
    const std::u16string s = nullvor::ChooserStartFolder(
        std::u16string_view(reinterpret_cast<const char16_t*>(fileName_.data()), fileName_.size()), u'\\');
    start.assign(s.begin(), s.end());
  }
  BROWSEINFOW info{};
  info.hwndOwner = owner;
  info.pidlRoot = nullptr;  // the desktop
  info.lpszTitle = L"Select Directory";
  // New style: resizable, with an edit box for typing a folder name.
  info.ulFlags = BIF_RETURNONLYFSDIRS | BIF_NEWDIALOGSTYLE | BIF_EDITBOX;
  info.lpfn = &Preselect;
  // Points into start, which must outlive the dialog; 0 makes Preselect skip the selection.
  info.lParam = start.empty() ? 0 : reinterpret_cast<LPARAM>(start.c_str());
  const std::unique_ptr<ITEMIDLIST, PidlFree> chosen(SHBrowseForFolderW(&info));
  if (!chosen) return false;
  std::wstring path(32768, L'\0');  // the longest path Windows has
  if (!SHGetPathFromIDListEx(chosen.get(), path.data(), static_cast<DWORD>(path.size()), GPFIDL_DEFAULT))
    return false;
  // Cuts the null padding, so size() is the path's length: "C:\Temp" keeps 7 of 32768.
  path.resize(wcslen(path.c_str()));
  fileName_ = std::move(path);
  return true;
}

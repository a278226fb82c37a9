// The boxes the window shows: "Fertig" with what the pass could not do,
// and the box for an unexpected failure inside a handler. Both are task
// dialogs where the system has them, message boxes where not.
#pragma once

#include <windows.h>
#include <commctrl.h>

#include <functional>

#include "background_pass.h"
#include "renaming_pass.h"

using TaskDialogIndirectFunction = HRESULT(WINAPI*)(const TASKDIALOGCONFIG*, int*, int*, BOOL*);

// TaskDialogIndirect of the common controls 6 the manifest asks for; none
// on a system without them.
TaskDialogIndirectFunction FindTaskDialog();

// What the user chose in "Fertig".
enum class Chosen {
  Ok,
  TakeBack
};

// "Fertig", centred on the screen, `owner` disabled meanwhile; with a
// warning icon and the report when something could not be done. With
// `offerUndo`, "Rückgängig" beside "OK", which stays the default and what
// Esc and the close box do. `undo`: the report is an undo's, and the box
// says how many files got their old names back. Without `taskDialog`, a
// message box says the same, and offers no way back (Strg+Z still takes it).
Chosen ShowFertig(HWND owner, const nullvor::PassReport& report,
                  TaskDialogIndirectFunction taskDialog = FindTaskDialog(), bool offerUndo = false, bool undo = false);

// "N von M Dateien" with a progress bar and "Abbrechen", until the pass has
// finished; "Abbrechen" asks it to stop after the rename in flight. Without
// a task dialog, just waits, handling the window's messages.
void ShowPassProgress(HWND owner, nullvor::BackgroundPass& pass,
                      TaskDialogIndirectFunction taskDialog = FindTaskDialog());

// Runs a handler's work; an exception from it is shown in a box that lets
// the user go on or end the program, instead of ending it unseen.
void RunGuarded(HWND owner, const std::function<void()>& work);

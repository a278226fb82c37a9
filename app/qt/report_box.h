// The boxes the window shows: "Fertig" with what the pass could not do,
// and the box for an unexpected failure inside a handler.
#pragma once

#include <functional>

#include "renaming_pass.h"

class QWidget;

// What the user chose in "Fertig".
enum class Chosen {
  Ok,
  TakeBack
};

// "Fertig", centred on the screen and modal for the whole program; with a
// warning icon and the report when something could not be done. With
// `offerUndo`, "Rückgängig" beside "OK", which stays the default and what
// Esc and the close box do. `undo`: the report is an undo's, and the box
// says how many files got their old names back.
Chosen ShowFertig(const nullvor::PassReport& report, bool offerUndo = false, bool undo = false);

// Runs a handler's work; an exception from it is shown in a box that lets
// the user go on or end the program, instead of ending it unseen.
void RunGuarded(QWidget* parent, const std::function<void()>& work);

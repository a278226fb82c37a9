// What "Fertig" tells besides itself, in German, for both windows. The texts
// are UTF-8 with the names as the engine holds them (bytes; generalised
// UTF-8 on Windows): each window decodes them for display.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "renaming_pass.h"

namespace nullvor {

// The counts, the folder's problem and how far a stopped pass got, one
// sentence a line; empty when every file that asked for a new name got it.
std::string ReportSummary(const PassReport& report);

// The same after an undo, which it always tells: how many files got
// their old names back, and how many could not.
std::string UndoSummary(const PassReport& undo);

// The button of "Fertig" that takes a pass back, and where it is offered.
inline constexpr const char* kUndoButton = "&Rückgängig";

// "N von M Dateien" while a pass runs.
std::string ProgressText(std::size_t done, std::size_t total);

// Whether the name `a` comes before `b` where a person looks for a name:
// the platform's own order of file names, numbers by their value. Each
// window gives its own, as its file manager sorts.
using NameOrder = std::function<bool(std::string_view a, std::string_view b)>;

// "name → new name: reason" for each file that kept its name, in the order
// `before` puts the names in, a blank line between two, so that an entry
// that wraps stays one. Past `mostEntries` a last line says how many more.
std::string ReportDetails(const PassReport& report, std::size_t mostEntries, const NameOrder& before);

}  // namespace nullvor

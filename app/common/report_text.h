// What "Fertig" tells besides itself, in German, for both windows. The texts
// are UTF-8 with the names as the engine holds them (bytes; generalised
// UTF-8 on Windows): each window decodes them for display.
#pragma once

#include <cstddef>
#include <string>

#include "renaming_pass.h"

namespace nullvor {

// The counts, the folder's problem and how far a stopped pass got, one
// sentence a line; empty when every file that asked for a new name got it.
std::string ReportSummary(const PassReport& report);

// "N von M Dateien" while a pass runs.
std::string ProgressText(std::size_t done, std::size_t total);

// One line "name → new name: reason" per file that kept its name; past
// `mostLines` a last line says how many more there are.
std::string ReportDetails(const PassReport& report, std::size_t mostLines);

}  // namespace nullvor

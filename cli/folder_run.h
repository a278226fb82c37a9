// One folder's pass or undo as the command line does it: each file told
// as it is renamed (a line, a record), its record in the file of --records
// before its rename, the progress, and the folder's summary.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "command_line.h"
#include "renaming_pass.h"
#include "run_state.h"

// What one folder's pass or undo does, told to `onEach` as it happens and
// to `beforeEach` right before each rename; a pass pads to `digits`.
// `ownFile`: the records file where it lies in the folder (see OwnFileIn).
using Run = std::function<nullvor::PassReport(const nullvor::RenameObserver& onEach,
                                              const nullvor::RenameObserver& beforeEach, int digits,
                                              std::string_view ownFile)>;

// One folder: `folderText` as the user wrote it, or as records name it.
// Its exit status: 0 all renamed, 1 some not, 2 the folder not read.
int RunOne(const Options& o, RunState& state, const std::string& folderText, const Run& run);

// The command line as the user writes it: the options (one table,
// options.h), the help, and what a run is asked to do. A usage error is
// told and ends the program with exit status 2.
#pragma once

#include <string>
#include <vector>

#include "quoting.h"

inline constexpr const char* kProgram = "nullvor-cli";

struct Options {
  int digits = 3;
  bool digitsGiven = false;
  // -d auto: per folder, as many digits as its longest number has.
  bool digitsAuto = false;
  bool dryRun = false;
  bool null = false;
  bool quiet = false;
  std::vector<std::string> folders;
  // With --undo: the records to take back, or "-" for standard input;
  // empty without.
  std::string undo;
  // With --records: the new file the records go to; empty without.
  std::string records;
};

class RunState;

// The options and folders of `args` (the program's, as Arguments gives
// them), names in messages shown as `state` shows them; ends the program
// after --help, --version or a usage error.
Options Parse(std::vector<std::string> args, const RunState& state);

// Tells `message` and how to get help, and ends with exit status 2.
[[noreturn]] void UsageError(const std::string& message);

// An option or a value of one in a message, as it was typed.
std::string Typed(std::string_view text, const nullvor::Quoting& quoting);

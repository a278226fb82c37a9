// What the command line needs of the system around it.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

// The program's arguments as the engine takes names: bytes on POSIX,
// generalised UTF-8 on Windows (whatever the console's code page).
std::vector<std::string> Arguments(int argc, char** argv);
// Lets the locale tell which characters the terminal can show.
void SetUpConsole();
bool IsTerminal(std::FILE* stream);
// Text (UTF-8 where the terminal reads it) to stdout or stderr: bytes to a
// pipe or file, characters to a console.
void Write(std::FILE* stream, std::string_view text);

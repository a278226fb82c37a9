#include <unistd.h>

#include <clocale>

#include "console.h"

std::vector<std::string> Arguments(int argc, char** argv) { return {argv, argv + argc}; }

void SetUpConsole() { std::setlocale(LC_ALL, ""); }

bool IsTerminal(std::FILE* stream) { return isatty(fileno(stream)) == 1; }

void Write(std::FILE* stream, std::string_view text) { std::fwrite(text.data(), 1, text.size(), stream); }

#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <csignal>

#include "console.h"

std::vector<std::string> Arguments(int argc, char** argv) { return {argv, argv + argc}; }

void SetUpConsole() {
  std::setlocale(LC_ALL, "");
  std::signal(SIGPIPE, SIG_IGN);
}

bool IsTerminal(std::FILE* stream) { return isatty(fileno(stream)) == 1; }

void Write(std::FILE* stream, std::string_view text) { std::fwrite(text.data(), 1, text.size(), stream); }

bool WriteAtOnce(std::FILE* stream, std::string_view bytes) {
  if (std::fflush(stream) != 0) return false;
  while (!bytes.empty()) {
    const ssize_t n = ::write(fileno(stream), bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

bool ReadWhole(const std::string& path, std::string& out) {
  std::FILE* in = path == "-" ? stdin : std::fopen(path.c_str(), "rb");
  if (in == nullptr) return false;
  out.clear();
  char buffer[65536];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, in)) > 0;) out.append(buffer, n);
  const bool read = !std::ferror(in);
  if (in != stdin) std::fclose(in);
  return read;
}

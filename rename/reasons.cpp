#include "reasons.h"

namespace nullvor {

namespace {

// A Windows user thinks in drives, a Linux user in file systems.
#ifdef _WIN32
constexpr const char* kReadOnly = "Das Laufwerk ist schreibgeschützt";
constexpr const char* kFull = "Auf dem Laufwerk ist kein Platz mehr";
constexpr const char* kIoError = "Lese- oder Schreibfehler des Laufwerks";
constexpr const char* kNameRefused = "Das Laufwerk erlaubt diesen Namen nicht";
#else
constexpr const char* kReadOnly = "Das Dateisystem ist schreibgeschützt";
constexpr const char* kFull = "Im Dateisystem ist kein Platz mehr";
constexpr const char* kIoError = "Lese- oder Schreibfehler des Dateisystems";
constexpr const char* kNameRefused = "Das Dateisystem erlaubt diesen Namen nicht";
#endif

std::string Common(std::error_code ec) {
  const std::error_condition c = ec.default_error_condition();
  if (c == std::errc::permission_denied || c == std::errc::operation_not_permitted)
    return "Zugriff verweigert";
  if (c == std::errc::read_only_file_system) return kReadOnly;
  if (c == std::errc::no_space_on_device) return kFull;
  if (c == std::errc::device_or_resource_busy || c == std::errc::text_file_busy)
    return "Die Datei wird gerade verwendet";
  if (c == std::errc::io_error) return kIoError;
  if (c == std::errc::not_enough_memory) return "Nicht genug Arbeitsspeicher";
  // A checksum that failed (ext4), an answer a network file system could not read (sshfs).
  if (c == std::errc::bad_message) return "Das Dateisystem meldet beschädigte Daten";
  return "Systemfehler " + std::to_string(ec.value()) + " (" + ec.message() + ")";
}

}  // namespace

std::string GermanRenameReason(std::error_code ec) {
  const std::error_condition c = ec.default_error_condition();
  if (c == std::errc::file_exists) return "Eine Datei oder ein Ordner mit dem neuen Namen existiert bereits";
  if (c == std::errc::filename_too_long) return "Der neue Name ist zu lang";
  if (c == std::errc::no_such_file_or_directory) return "Die Datei ist nicht mehr vorhanden";
  if (c == std::errc::invalid_argument) return kNameRefused;
  return Common(ec);
}

std::string GermanFolderReason(std::error_code ec) {
  const std::error_condition c = ec.default_error_condition();
  if (c == std::errc::no_such_file_or_directory) return "Der Ordner existiert nicht";
  if (c == std::errc::not_a_directory) return "Das ist kein Ordner";
  if (c == std::errc::filename_too_long) return "Der Pfad ist zu lang";
  return Common(ec);
}

std::string GermanCount(std::size_t n) {
  std::string digits = std::to_string(n);
  for (std::size_t at = digits.size(); at > 3; at -= 3) digits.insert(at - 3, 1, '.');
  return digits;
}

std::string FileCount(std::size_t n) { return GermanCount(n) + (n == 1 ? " Datei" : " Dateien"); }

}  // namespace nullvor

#include "reasons.h"

namespace nullvor {

namespace {

std::string Common(std::error_code ec) {
  const std::error_condition c = ec.default_error_condition();
  if (c == std::errc::permission_denied || c == std::errc::operation_not_permitted)
    return "Zugriff verweigert";
  if (c == std::errc::read_only_file_system) return "Das Laufwerk ist schreibgeschützt";
  if (c == std::errc::no_space_on_device) return "Auf dem Laufwerk ist kein Platz mehr";
  if (c == std::errc::device_or_resource_busy || c == std::errc::text_file_busy)
    return "Die Datei wird gerade verwendet";
  if (c == std::errc::io_error) return "Lese- oder Schreibfehler des Laufwerks";
  if (c == std::errc::not_enough_memory) return "Nicht genug Arbeitsspeicher";
  return "Systemfehler " + std::to_string(ec.value()) + " (" + ec.message() + ")";
}

}  // namespace

std::string GermanRenameReason(std::error_code ec) {
  const std::error_condition c = ec.default_error_condition();
  if (c == std::errc::file_exists) return "Eine Datei oder ein Ordner mit dem neuen Namen existiert bereits";
  if (c == std::errc::filename_too_long) return "Der neue Name ist zu lang";
  if (c == std::errc::no_such_file_or_directory) return "Die Datei ist nicht mehr vorhanden";
  if (c == std::errc::invalid_argument) return "Das Laufwerk erlaubt diesen Namen nicht";
  return Common(ec);
}

std::string GermanFolderReason(std::error_code ec) {
  const std::error_condition c = ec.default_error_condition();
  if (c == std::errc::no_such_file_or_directory) return "Der Ordner existiert nicht";
  if (c == std::errc::not_a_directory) return "Das ist kein Ordner";
  if (c == std::errc::filename_too_long) return "Der Pfad ist zu lang";
  return Common(ec);
}

}  // namespace nullvor

/*
 * Pins the German texts shown for error codes and the way counts are written. A table runs each
 * code through up to three functions, for renaming a file, opening a folder and reading a file,
 * because the same code can need a different sentence in each. Codes without a text of their own
 * must still show their number. The wording is compared exactly, so changing a sentence means
 * changing it here too.
 */
#include "reasons.h"

#include <gtest/gtest.h>

#include <cstdint>

#ifdef _WIN32
#include <windows.h>
#endif

namespace nullvor {
namespace {

#ifdef _WIN32
// The noun is needed in three grammatical forms, because the German sentences use it as subject,
// as genitive and after a preposition. Windows speaks of the drive, other systems of the file
// system.
const std::string kVolume = "Laufwerk", kVolumeOf = "des Laufwerks", kOnVolume = "Auf dem Laufwerk";
const std::string kBadPath = "Der Pfad ist ungültig: Windows erlaubt darin keines der Zeichen \" * < > ? |";
#else
// Same constants as in the Windows branch; the bad path text is shorter here, without the list of
// forbidden characters.
const std::string kVolume = "Dateisystem", kVolumeOf = "des Dateisystems", kOnVolume = "Im Dateisystem";
const std::string kBadPath = "Der Pfad ist ungültig";
#endif

// Every code the file layers hand up, to the exact text a person reads.
TEST(Reasons, EveryKnownCodeHasItsOwnGermanText) {
  // One code with the sentence expected from each of the three functions.
  struct Row {
    std::errc code;
    std::string forFile, forFolder, forReading;
  };
  // An empty text: that code is not met there. Reading is of records for an undo.
  const std::string denied = "Zugriff verweigert", busy = "Die Datei wird gerade verwendet";
  // Put together from the platform's noun, for example "Das Dateisystem ist schreibgeschützt"
  // outside Windows.
  const std::string readOnly = "Das " + kVolume + " ist schreibgeschützt", full = kOnVolume + " ist kein Platz mehr";
  const std::string ioError = "Lese- oder Schreibfehler " + kVolumeOf, memory = "Nicht genug Arbeitsspeicher";
  // The list type is spelled out because nested braces alone give the loop no type to deduce.
  for (const Row& r : std::initializer_list<Row>{
           {std::errc::file_exists, "Eine Datei oder ein Ordner mit dem neuen Namen existiert bereits", "", ""},
           {std::errc::filename_too_long, "Der neue Name ist zu lang", "Der Pfad ist zu lang", "Der Pfad ist zu lang"},
           {std::errc::no_such_file_or_directory, "Die Datei ist nicht mehr vorhanden", "Der Ordner existiert nicht",
            "Die Datei existiert nicht"},
           {std::errc::is_a_directory, "Unter dem Namen liegt jetzt ein Ordner", "", "Das ist ein Ordner, keine Datei"},
           {std::errc::invalid_argument, "Das " + kVolume + " erlaubt diesen Namen nicht", kBadPath, kBadPath},
           {std::errc::illegal_byte_sequence, "Der neue Name ist kein gültiger Unicode-Text",
            "Der Pfad ist kein gültiger Unicode-Text", "Der Pfad ist kein gültiger Unicode-Text"},
           {std::errc::not_a_directory, "", "Das ist kein Ordner", ""},
           {std::errc::permission_denied, denied, denied, denied},
           {std::errc::operation_not_permitted, denied, denied, denied},
           {std::errc::read_only_file_system, readOnly, readOnly, ""},
           {std::errc::no_space_on_device, full, full, ""},
           {std::errc::device_or_resource_busy, busy, busy, busy},
           {std::errc::text_file_busy, busy, busy, ""},
           {std::errc::io_error, ioError, ioError, ioError},
           {std::errc::not_enough_memory, memory, memory, memory},
           {std::errc::bad_message, "Das Dateisystem meldet beschädigte Daten",
            "Das Dateisystem meldet beschädigte Daten", "Das Dateisystem meldet beschädigte Daten"},
       }) {
    // This builds a code of the generic category, whose values are the POSIX error numbers; the
    // Windows block below uses the system category instead.
    const std::error_code ec = std::make_error_code(r.code);
    SCOPED_TRACE(ec.message());
    // An empty cell is skipped, not compared, so it makes no statement about what the function
    // returns for that code.
    if (!r.forFile.empty()) {
      EXPECT_EQ(GermanRenameReason(ec), r.forFile);
    }
    if (!r.forFolder.empty()) {
      EXPECT_EQ(GermanFolderReason(ec), r.forFolder);
    }
    if (!r.forReading.empty()) {
      EXPECT_EQ(GermanFileReason(ec), r.forReading);
    }
  }
  // A kind no text is made for still says which it was.
  const std::error_code odd = std::make_error_code(std::errc::protocol_error);
  // rfind with position 0 gives 0 just when the text starts with the prefix. What follows the
  // parenthesis is left open, as the system's message differs between platforms.
  EXPECT_EQ(GermanRenameReason(odd).rfind("Systemfehler " + std::to_string(odd.value()) + " (", 0), 0u);
#ifdef _WIN32
  // Windows' own number, told as Windows tells it, not read as a POSIX one
  // (21 would be "Is a directory").
  const std::string notReady = GermanRenameReason(std::error_code(ERROR_NOT_READY, std::system_category()));
  // ERROR_NOT_READY is 21, so the number has to show up unchanged.
  EXPECT_EQ(notReady.rfind("Systemfehler 21 (", 0), 0u) << notReady;
  EXPECT_EQ(notReady.find("directory"), std::string::npos) << notReady;
  // Windows words its messages in the language of the system, so either the German or the English
  // one passes.
  EXPECT_TRUE(notReady.find("bereit") != std::string::npos || notReady.find("ready") != std::string::npos)
      << notReady;
#endif
}

// The dot goes before every third digit counted from the right: 999 has none, 1000 is the first
// with one, and 1234567 gets two. The last row expects 2^64 - 1, so it holds where size_t has 64
// bits.
TEST(Reasons, CountsAreGroupedInThousands) {
  for (const auto& [n, text] : std::initializer_list<std::pair<std::size_t, const char*>>{
           {0, "0"},
           {7, "7"},
           {999, "999"},
           {1000, "1.000"},
           {12000, "12.000"},
           {300000, "300.000"},
           {1234567, "1.234.567"},
           {SIZE_MAX, "18.446.744.073.709.551.615"},
       })
    EXPECT_EQ(GermanCount(n), text);
  // One alone takes the singular; zero takes the plural, and larger counts are grouped as above.
  EXPECT_EQ(FileCount(1), "1 Datei");
  EXPECT_EQ(FileCount(0), "0 Dateien");
  EXPECT_EQ(FileCount(12000), "12.000 Dateien");
}

}  // namespace
}  // namespace nullvor

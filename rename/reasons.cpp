/*
 * Turns error codes into German sentences for the user and writes counts in German style. The
 * functions for a rename, a folder and a file each test the codes that need their own wording and
 * leave the rest to Common, which ends in a general text with the number and the system's message.
 * The special codes from calls such as LeftBehind() are compared as they are; the system's codes
 * go through their portable condition, so one test serves Windows and POSIX numbers.
 */
#include "reasons.h"

#include "renaming_pass.h"

#ifdef _WIN32
#include <windows.h>

#include "wtf8.h"
#endif

namespace nullvor {

namespace {

// A Windows user thinks in drives, a Linux user in file systems.
#ifdef _WIN32
constexpr const char* kReadOnly = "Das Laufwerk ist schreibgeschützt";
constexpr const char* kFull = "Auf dem Laufwerk ist kein Platz mehr";
constexpr const char* kIoError = "Lese- oder Schreibfehler des Laufwerks";
constexpr const char* kNameRefused = "Das Laufwerk erlaubt diesen Namen nicht";
constexpr const char* kPathRefused = "Der Pfad ist ungültig: Windows erlaubt darin keines der Zeichen \" * < > ? |";
#else
// Each name in the Windows branch needs its counterpart here, as the functions below use them
// without a platform check.
constexpr const char* kReadOnly = "Das Dateisystem ist schreibgeschützt";
constexpr const char* kFull = "Im Dateisystem ist kein Platz mehr";
constexpr const char* kIoError = "Lese- oder Schreibfehler des Dateisystems";
constexpr const char* kNameRefused = "Das Dateisystem erlaubt diesen Namen nicht";
constexpr const char* kPathRefused = "Der Pfad ist ungültig";
#endif

// The system's own words for a code no text is made for: on Windows its
// message for its own number, in German where the system has it (the C
// library would read the number as a POSIX one, in English).
std::string SystemMessage(std::error_code ec) {
#ifdef _WIN32
  // Only this category holds Windows' own numbers; a generic_category code carries an errno value,
  // which FormatMessageW would take for an unrelated Windows error.
  if (ec.category() == std::system_category()) {
    // German is tried first, then the neutral default language; a language without a text for the
    // code gives length 0 and the loop goes on.
    for (const DWORD language :
         {DWORD{MAKELANGID(LANG_GERMAN, SUBLANG_GERMAN)}, DWORD{MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT)}}) {
      wchar_t* text = nullptr;
      // With ALLOCATE_BUFFER the call stores a buffer it allocates itself in `text`, hence the
      // cast of the pointer's address. IGNORE_INSERTS keeps marks such as %1 as they are, since no
      // arguments are passed for them.
      const DWORD length = FormatMessageW(
          FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
          static_cast<DWORD>(ec.value()), language, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
      if (length == 0) continue;
      // Copied before LocalFree releases the buffer; `length` does not include the terminating
      // null.
      std::u16string message(reinterpret_cast<const char16_t*>(text), length);
      LocalFree(text);
      // System messages tend to end in a full stop and a line break, which would stand oddly
      // inside Common's parentheses: "Text.\r\n" becomes "Text".
      while (!message.empty() && (message.back() == u'\r' || message.back() == u'\n' || message.back() == u' ' ||
                                  message.back() == u'.'))
        message.pop_back();
      return Wtf8FromUtf16(message);
    }
    // Reached only when neither language has a text; Common still shows the number.
    return "ohne Beschreibung";
  }
#endif
  return ec.message();
}

// The fallback of all three reason functions, so a text here must suit a rename, a folder and a
// file alike.
std::string Common(std::error_code ec) {
  // Maps a system number to its portable errc where the library knows one; an unmapped code
  // matches none of the tests and reaches the last line.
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
  // Shows the original value, not the mapped condition, so the number fits the platform's own
  // tables: ELOOP on Linux starts with "Systemfehler 40".
  return "Systemfehler " + std::to_string(ec.value()) + " (" + SystemMessage(ec) + ")";
}

}  // namespace

// The special codes are tested before the general conditions, so their more exact advice wins
// where a condition would match too.
std::string GermanRenameReason(std::error_code ec) {
  // What a stopped run left, each with where it is and what to do.
  // clang-format off
  if (ec == LeftBehind())
    return "Ein Rest dieses Laufs ließ sich nicht entfernen und bleibt hier; der nächste Lauf in diesem Ordner "
           "räumt ihn auf";
  // The ten minutes are fixed words in this text; a change to that limit has to be carried over by
  // hand.
  if (ec == OfAnotherRun())
    return "Die Datei wartet im Ordner eines anderen Laufs, der vor weniger als zehn Minuten noch arbeitete; hat er "
           "aufgehört, gibt ihr ein späterer Lauf in diesem Ordner den alten Namen zurück";
  if (ec == WaitsForItsName())
    return "Die Datei wartet hier, weil ihr alter Name wieder vergeben ist; sobald er frei ist, gibt ihn ihr ein Lauf "
           "in diesem Ordner zurück";
  if (ec == OfAnotherUser())
    return "Die Datei liegt im Ordner eines Laufs eines anderen Benutzers; erst ein Lauf dieses Benutzers in diesem "
           "Ordner gibt sie zurück";
  if (ec == NotProvenOurs())
    return "Die Datei liegt in einem Ordner, der sich nicht als Rest eines Laufs dieses Programms erweisen lässt; das "
           "Programm rührt sie nicht an, holen Sie sie von Hand zurück";
  // From here to EmptyLeftover the subject is the folder itself, no longer a file waiting in it.
  // OfAnotherUser and FolderOfAnotherUser form such a pair, as do NotProvenOurs and
  // FolderNotProven, so their wording should change together.
  if (ec == FolderUnreadable())
    return "Der Ordner lässt sich nicht lesen und kann Dateien eines abgebrochenen Laufs halten; ein Lauf seines "
           "Besitzers in diesem Ordner räumt ihn auf";
  if (ec == FolderOfAnotherUser())
    return "Der Ordner gehört einem Lauf eines anderen Benutzers; ein Lauf dieses Benutzers in diesem Ordner räumt "
           "ihn auf";
  if (ec == FolderNotProven())
    return "Der Ordner lässt sich nicht als Rest eines Laufs dieses Programms erweisen; das Programm rührt ihn nicht "
           "an, sehen Sie selbst nach, was er hält";
  if (ec == EmptyLeftover())
    return "Der Ordner ist leer und lässt sich keinem Lauf zuordnen; er kann gelöscht werden, wenn gerade kein anderer "
           "Lauf in diesem Ordner arbeitet";
  // An empty file proves nothing about who made it, so the text leaves the decision to delete it
  // to the user.
  if (ec == MaybeLeftByAStop())
    return "Unter dem neuen Namen liegt eine leere Datei oder ein Platzhalter, den ein abgebrochener Lauf hinterlassen "
           "haben kann; ist sie nicht Ihre, löschen Sie sie, dann benennt der nächste Lauf die Datei um";
  // clang-format on
  const std::error_condition c = ec.default_error_condition();
  // RenameOverPlaceholder also gives this code when another program took over the claimed name,
  // not only when the name was taken from the start.
  if (c == std::errc::file_exists) return "Eine Datei oder ein Ordner mit dem neuen Namen existiert bereits";
  if (c == std::errc::filename_too_long) return "Der neue Name ist zu lang";
  if (c == std::errc::no_such_file_or_directory) return "Die Datei ist nicht mehr vorhanden";
  if (c == std::errc::is_a_directory) return "Unter dem Namen liegt jetzt ein Ordner";
  // The same condition is worded as a refused path in the folder and file functions; here it is
  // put down to the new name.
  if (c == std::errc::invalid_argument) return kNameRefused;
  if (c == std::errc::illegal_byte_sequence) return "Der neue Name ist kein gültiger Unicode-Text";
  return Common(ec);
}

std::string GermanFolderReason(std::error_code ec) {
  // Both codes concern whether the path still leads to the folder of the renaming, which no system
  // condition below could express.
  if (ec == FolderIsAnother())
    return "Der Pfad führt jetzt in einen anderen Ordner als den, in dem umbenannt wurde";
  if (ec == FolderPathUnknown())
    return "Der Ordner lässt sich nicht sicher als der erkennen, in dem umbenannt wurde";
  const std::error_condition c = ec.default_error_condition();
  if (c == std::errc::no_such_file_or_directory) return "Der Ordner existiert nicht";
  if (c == std::errc::not_a_directory) return "Das ist kein Ordner";
  if (c == std::errc::filename_too_long) return "Der Pfad ist zu lang";
  if (c == std::errc::invalid_argument) return kPathRefused;
  if (c == std::errc::illegal_byte_sequence) return "Der Pfad ist kein gültiger Unicode-Text";
  return Common(ec);
}

// Words the same conditions as the functions above for a file given by its path: a missing one
// "existiert nicht", where the rename text says it is no longer there.
std::string GermanFileReason(std::error_code ec) {
  const std::error_condition c = ec.default_error_condition();
  if (c == std::errc::no_such_file_or_directory) return "Die Datei existiert nicht";
  if (c == std::errc::is_a_directory) return "Das ist ein Ordner, keine Datei";
  if (c == std::errc::filename_too_long) return "Der Pfad ist zu lang";
  if (c == std::errc::invalid_argument) return kPathRefused;
  if (c == std::errc::illegal_byte_sequence) return "Der Pfad ist kein gültiger Unicode-Text";
  return Common(ec);
}

std::string GermanCount(std::size_t n) {
  std::string digits = std::to_string(n);
  // Dots go in from the right, so an insertion never shifts the places still to come: 1234567
  // becomes 1234.567 at 7, then 1.234.567 at 4, and 1 ends the loop. Up to three digits stay as
  // they are.
  for (std::size_t at = digits.size(); at > 3; at -= 3) digits.insert(at - 3, 1, '.');
  return digits;
}

// Only 1 takes the singular; zero gives "0 Dateien".
std::string FileCount(std::size_t n) { return GermanCount(n) + (n == 1 ? " Datei" : " Dateien"); }

}  // namespace nullvor

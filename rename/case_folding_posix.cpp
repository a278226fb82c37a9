#include "case_folding_posix.h"

#include <locale.h>
#include <sys/stat.h>
#include <wctype.h>

#include <algorithm>
#include <cerrno>
#include <iterator>

#include "posix_common.h"
#include "wtf8.h"

namespace nullvor::posix {

namespace {

// Case is mapped by Unicode's simple mapping, whatever locale the program runs in.
locale_t Utf8Locale() {
  static const locale_t loc = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t{});
  return loc;
}

char32_t MapCase(char32_t cp, bool upper) {
  const locale_t loc = Utf8Locale();
  if (loc == locale_t{}) return cp;
  const auto w = static_cast<wint_t>(cp);
  return static_cast<char32_t>(upper ? ::towupper_l(w, loc) : ::towlower_l(w, loc));
}

// Final sigma, the one letter that exFAT's table joins (with sigma) and
// NTFS's, as mkntfs writes it, keeps apart: asked of the folder on its own.
constexpr char32_t kFinalSigma = 0x3C2, kCapitalSigma = 0x3A3;

// How a letter beyond ASCII compares where case is ignored: as exFAT, the
// one file system here that ignores it beyond ASCII, compares it. Each
// UTF-16 unit is upper-cased by the table the volume carries, which
// mkfs.exfat and Windows write alike; it joins only the letters it lists,
// so dotless i, the micro sign, long s and letters newer than the table
// stay, while final sigma joins sigma. Letters beyond 16 bits stay too.
// NTFS through lowntfs-3g -o ignore_case compares by mkntfs's table, the
// same but for final sigma.
char32_t FoldedBeyondAscii(char32_t cp) {
  struct Pair {
    char16_t unit, upper;
  };
  static constexpr Pair kUpcase[] = {
#include "exfat_upcase.inc"
  };
  if (cp >= 0x10000) return cp;
  const Pair* end = std::end(kUpcase);
  const Pair* at = std::lower_bound(std::begin(kUpcase), end, cp, [](const Pair& p, char32_t c) { return p.unit < c; });
  return at != end && at->unit == cp ? at->upper : cp;
}

// `name` with its first letter of the kind given in the other case: an
// ASCII letter, or one of a pair beyond ASCII as FoldedBeyondAscii joins
// them (so a folder that folds only ASCII is not taken for one that folds
// all). False where the name holds no such letter.
bool SwapOneLetter(std::string_view name, bool ascii, std::string& out) {
  for (std::size_t i = 0, n = 1; i < name.size(); i += n) {
    char32_t cp;
    if (!Wtf8Decode(name.substr(i), cp, n)) {
      n = 1;
      continue;
    }
    char32_t other = cp;
    if (ascii) {
      if (cp < 0x80 && ((cp | 0x20) >= 'a' && (cp | 0x20) <= 'z')) other = cp ^ 0x20;
    } else if (cp >= 0x80 && cp != kFinalSigma) {  // final sigma tells nothing of the rest
      const char32_t capital = FoldedBeyondAscii(cp), small = MapCase(cp, false);
      if (capital != cp) other = capital;
      else if (small >= 0x80 && FoldedBeyondAscii(small) == cp) other = small;
    }
    if (other == cp) continue;
    out.assign(name.substr(0, i));
    AppendWtf8(out, other);
    out.append(name.substr(i + n));
    return true;
  }
  return false;
}

using Folding = CaseFolding::Folding;

// Whether this folder finds a listed name under another case: the first
// name with such a letter is looked up with that letter swapped. Found, it
// is the same entry unless the listing holds the swapped name as well;
// inode numbers cannot tell, as FUSE file systems give each name looked up
// a number of its own. The swapped name holds such a letter too, so it can
// only come later: the rest is read only where the lookup found it.
Folding ProbeFolding(int folderFd, bool ascii) {
  std::error_code ec;
  const Listing dir = OpenListing(folderFd, ".", ec);
  if (!dir) return Folding::No;  // nothing to ask: names compared as they are
  std::string swapped;
  while (const dirent* e = NextEntry(dir.get())) {
    if (!swapped.empty()) {
      if (swapped == e->d_name) return Folding::No;
      continue;
    }
    if (!SwapOneLetter(e->d_name, ascii, swapped)) continue;
    struct stat st;
    if (Syscalls().fstatat(folderFd, swapped.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return Folding::No;
  }
  return errno == 0 && !swapped.empty() ? Folding::Yes : Folding::No;
}

// Whether this folder, which ignores case beyond ASCII, joins final sigma
// with sigma: the first name with a final sigma is looked up with a
// capital sigma in its place. Found, it is the same entry unless the
// listing, anywhere, holds that name as well.
Folding ProbeFinalSigma(int folderFd) {
  std::error_code ec;
  std::string swapped;
  if (const Listing dir = OpenListing(folderFd, ".", ec)) {
    std::string finalSigma, capitalSigma;
    AppendWtf8(finalSigma, kFinalSigma);
    AppendWtf8(capitalSigma, kCapitalSigma);
    while (const dirent* e = NextEntry(dir.get())) {
      const std::string_view name = e->d_name;
      const std::size_t at = name.find(finalSigma);
      if (at == std::string_view::npos) continue;
      swapped.assign(name.substr(0, at)).append(capitalSigma).append(name.substr(at + finalSigma.size()));
      break;
    }
  }
  struct stat st;
  if (swapped.empty() || Syscalls().fstatat(folderFd, swapped.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
    return Folding::No;
  const Listing dir = OpenListing(folderFd, ".", ec);
  if (!dir) return Folding::No;
  while (const dirent* e = NextEntry(dir.get()))
    if (swapped == e->d_name) return Folding::No;
  return errno == 0 ? Folding::Yes : Folding::No;
}

}  // namespace

std::string CaseFolding::Key(int fd, std::string_view name) {
  bool ascii = false, other = false;
  for (const char c : name) {
    const auto b = static_cast<unsigned char>(c);
    ascii |= (b | 0x20) >= 'a' && (b | 0x20) <= 'z';
    other |= b >= 0x80;
  }
  if (ascii && ascii_ == Folding::Unknown) ascii_ = ProbeFolding(fd, true);
  if (other && other_ == Folding::Unknown) other_ = ProbeFolding(fd, false);
  const bool foldAscii = ascii && ascii_ == Folding::Yes;
  const bool foldOther = other && other_ == Folding::Yes;
  if (!foldAscii && !foldOther) return std::string(name);
  if (foldOther && sigma_ == Folding::Unknown && name.find("\xcf\x82") != std::string_view::npos)
    sigma_ = ProbeFinalSigma(fd);
  const bool foldSigma = sigma_ == Folding::Yes;

  std::string key;
  key.reserve(name.size());
  for (std::size_t i = 0, n = 1; i < name.size(); i += n) {
    char32_t cp;
    if (!Wtf8Decode(name.substr(i), cp, n)) {
      n = 1;
      key.push_back(name[i]);  // no text: kept as it is
    } else if (cp < 0x80) {
      key.push_back(static_cast<char>(foldAscii && cp >= 'a' && cp <= 'z' ? cp - 0x20 : cp));
    } else {
      AppendWtf8(key, foldOther && (cp != kFinalSigma || foldSigma) ? FoldedBeyondAscii(cp) : cp);
    }
  }
  return key;
}

}  // namespace nullvor::posix

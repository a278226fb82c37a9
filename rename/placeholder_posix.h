// The placeholder: how the placeholder way claims a new name where the
// kernel has no rename that refuses to replace, and no links to count.
//
// Contract. The new name is claimed with an exclusive create, and the run
// appends "nullvor placeholder <token>\n" to what it made, with the token
// of its side folder: content only this run can write, as the token is
// read from no file another user can read. Right before the rename the
// name must still be that file, of that size and with that content, else
// it is another program's and nothing goes onto it. If another program
// wrote into it before the token, the token comes off again. A placeholder
// is removed only while it is still the very file with the token in it.
//
// Calling sequence: RenameOverPlaceholder for a rename; for what a stopped
// run left, IsLeftPlaceholder, then RenameOntoPlaceholder or
// RemovePlaceholder. What stays open: the moment between the last look and
// the rename, against a program that writes to the name without creating
// it exclusively, or renames its own file onto it.
#pragma once

#include <sys/stat.h>

#include <string>
#include <system_error>

namespace nullvor::posix {

std::string PlaceholderText(const std::string& token);

// Renames `src` in `from` to `dst` in `dir` over a placeholder claimed for
// it; file_exists where `dst` is taken, or another program took the claim.
std::error_code RenameOverPlaceholder(int from, const char* src, int dir, const char* dst, const std::string& token);

// Whether `name` in `dir`, a name a stopped run's mark gives, is its
// placeholder with `token`: looked at before it is opened, as whatever
// another program made there since may be no plain file, and opening a
// device can act on it. `seen` gets what it is.
bool IsLeftPlaceholder(int dir, const char* name, const std::string& token, struct statx& seen);

// Whether `name` in `dir` is what a stopped run may have left at a new
// name without proof of it: an empty plain file (made, its token not yet
// written) or a placeholder with another token.
bool MayBeLeftPlaceholder(int dir, const char* name);

// The placeholder `dst`, seen as `mine` just now: `src` goes onto it.
std::error_code RenameOntoPlaceholder(int from, const char* src, int dir, const char* dst, const std::string& token,
                                      const struct statx& mine);

// Removes `name` only while it is still the placeholder `mine` with `token` in it.
bool RemovePlaceholder(int dir, const char* name, const std::string& token, const struct statx& mine);

}  // namespace nullvor::posix

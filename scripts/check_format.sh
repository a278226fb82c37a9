#!/usr/bin/env bash
# Checks that every C++ file is laid out as .clang-format says, with
# Debian's clang-format; changes nothing. Shows each line that is not and
# ends with 1. To lay a file out: clang-format -i FILE.
#   check_format.sh
set -euo pipefail
cd "$(dirname "$0")/.."

if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  mapfile -t files < <(git ls-files --cached --others --exclude-standard -- '*.cpp' '*.h')
else
  mapfile -t files < <(find rename cli app tests bench -name '*.cpp' -o -name '*.h' | sort)
fi

bad=()
for f in "${files[@]}"; do
  clang-format --dry-run -Werror "$f" || bad+=("$f")
done
if [[ ${#bad[@]} -gt 0 ]]; then
  echo "Not laid out as .clang-format says:" >&2
  printf '  %s\n' "${bad[@]}" >&2
  exit 1
fi
echo "${#files[@]} C++ files laid out as .clang-format says"

#!/usr/bin/env bash
# Checks that every C++ file is laid out as .clang-format says, with
# Debian's clang-format, and that no line is longer than 120 characters,
# which clang-format leaves to the hand that breaks it; changes nothing.
# Shows each line that is not and ends with 1. To lay a file out:
# clang-format -i FILE.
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
# Characters, not bytes: a German text is no longer for its umlauts.
mapfile -t long < <(python3 - "${files[@]}" <<'EOF'
import sys
for path in sys.argv[1:]:
    for number, line in enumerate(open(path, encoding="utf-8"), 1):
        if len(line.rstrip("\n")) > 120:
            print("%s:%d: %d characters" % (path, number, len(line.rstrip("\n"))))
EOF
)
if [[ ${#long[@]} -gt 0 ]]; then
  echo "Longer than 120 characters:" >&2
  printf '  %s\n' "${long[@]}" >&2
  bad+=("${long[@]%%:*}")
fi
if [[ ${#bad[@]} -gt 0 ]]; then
  echo "Not laid out as .clang-format says:" >&2
  printf '  %s\n' "${bad[@]}" >&2
  exit 1
fi
echo "${#files[@]} C++ files laid out as .clang-format says, no line over 120 characters"

#!/usr/bin/env bash
# Runs clang-tidy with the checks of .clang-tidy over every C++ file a
# build compiles (its compile_commands.json), the generated ones aside;
# ends with 1 where one finds something.
#   tidy.sh BUILD_DIR
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
ours="$PWD/(rename|cli|app|tests|bench)/"
run-clang-tidy -p "$build" -j "$(nproc)" -quiet "^$ours" >"$build/tidy.log" 2>&1 || {
  grep -E "(warning|error):" "$build/tidy.log" | sed -E 's/\x1b\[[0-9;]*m//g' | sort -u >&2
  echo "clang-tidy found the above (all of it in $build/tidy.log)" >&2
  exit 1
}
echo "clang-tidy: $(grep -cE "\"file\": \"$ours" "$build/compile_commands.json") files, nothing found"

#!/usr/bin/env bash
# Peak memory of nullvor-cli -q -d 7, preview (-n) and pass, on fresh
# folders of N/4, N/2 and N files "Datei (N).dat": KiB, and bytes a file
# above the smallest run, so that growth shows as linear or not.
#   bench/memory_bench.sh BUILD_DIR [FILES] [PARENT]   defaults: 1000000 /dev/shm
# CLI=path/to/another/nullvor-cli measures that build the same way.
set -euo pipefail
build=$1
files=${2:-1000000}
parent=${3:-/dev/shm}
tools="$build/bench/bench_tools"
cli=${CLI:-$build/cli/nullvor-cli}

printf '%-8s %10s %12s %16s\n' "mode" "files" "peak KiB" "bytes a file"
for mode in preview pass; do
  base_kib="" base_files=""
  for n in $((files / 4)) $((files / 2)) "$files"; do
    dir=$("$tools" fixture "$parent" "$n")
    flags=(-q -d 7)
    [[ $mode == preview ]] && flags+=(-n)
    kib=$("$tools" peak-memory "$cli" "${flags[@]}" "$dir" | tail -n 1)
    rm -rf "$dir"
    if [[ -z $base_kib ]]; then
      base_kib=$kib base_files=$n per="-"
    else
      per=$(awk -v k="$kib" -v b="$base_kib" -v n="$n" -v m="$base_files" 'BEGIN {printf "%.1f", (k - b) * 1024 / (n - m)}')
    fi
    printf '%-8s %10s %12s %16s\n' "$mode" "$n" "$kib" "$per"
  done
done

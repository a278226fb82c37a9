#!/usr/bin/env bash
# The cost of renaming where the kernel refuses the no-replace flag: whole
# nullvor-cli -q -d 6 processes on a fresh folder of files "Datei (N).dat"
# each round, on FAT, exFAT, NTFS (ntfs-3g) and bindfs, against another
# build of nullvor-cli timed the same way, the order turning from round to
# round. Medians in ms and their ratio. Needs root.
#   bench/fallback_bench.sh CLI BASELINE_CLI [FILES] [ROUNDS] [KIND...]
#   defaults: 1000 5 fat exfat ntfs bindfs
set -euo pipefail
cli=$1 baseline=$2 files=${3:-1000} rounds=${4:-5}
shift $(( $# < 4 ? $# : 4 ))
kinds=("$@")
[[ ${#kinds[@]} -gt 0 ]] || kinds=(fat exfat ntfs bindfs)
source "$(dirname "$0")/mounts.sh"

median() { sort -n | awk '{a[NR]=$1} END {print (NR % 2) ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2}'; }
time_ms() {  # cli folder
  local start end
  start=$(date +%s%N)
  "$1" -q -d 6 "$2" >/dev/null 2>&1 || true
  end=$(date +%s%N)
  echo $(( (end - start) / 1000000 ))
}

echo "nullvor-cli -q -d 6 over $files files, median of $rounds rounds, ms"
printf '%-8s %10s %10s %7s\n' kind this baseline ratio
for kind in "${kinds[@]}"; do
  mount_kind "$kind" >/dev/null 2>&1 || { echo "$kind: cannot mount here"; continue; }
  : >"$work/this"; : >"$work/base"
  for ((r = 0; r < rounds; r++)); do
    for which in this base; do
      [[ $((r % 2)) -eq 1 ]] && which=$([[ $which == this ]] && echo base || echo this)
      d=$mnt/r$r-$which
      mkdir -p "$d"
      for ((i = 1; i <= files; i++)); do : >"$d/Datei ($i).dat"; done
      sync
      if [[ $which == this ]]; then time_ms "$cli" "$d" >>"$work/this"; else time_ms "$baseline" "$d" >>"$work/base"; fi
      rm -rf "$d"
    done
  done
  a=$(median <"$work/this") b=$(median <"$work/base")
  awk -v k="$kind" -v a="$a" -v b="$b" 'BEGIN { printf "%-8s %10s %10s %7.2f\n", k, a, b, a / b }'
  unmount
done

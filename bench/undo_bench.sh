#!/usr/bin/env bash
# The records and their undo at the file system's speed, as whole
# processes on a fresh folder of files "Datei (N).dat" each round, the
# order turning from round to round:
#   loop      the plain C loop of the pass (bench_tools plain-loop)
#   pass      nullvor-cli -q -d 6
#   records   the same with --records FILE (written ahead, through a mapping)
#   stream    -0 -d 6 > FILE (one write a record)
#   undo      nullvor-cli -q --undo FILE, of the records run's file
#   undo loop the plain C loop of that undo: list, rename each padded name back
# and, where BASELINE_CLI names an older build, its records and stream runs.
# Prints the medians, wall and CPU ms, each against its loop, and the
# undo's peak memory against its records file.
#   bench/undo_bench.sh BUILD_DIR [FILES] [ROUNDS] [PARENT]
#   defaults: 100000 7 /dev/shm
set -euo pipefail
build=$1
files=${2:-100000}
rounds=${3:-7}
parent=${4:-/dev/shm}
tools="$build/bench/bench_tools"
cli="$build/cli/nullvor-cli"
work=$(mktemp -d "$parent/nullvor-undo-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT

median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
padded() { find "$1" -name 'Datei ([0-9][0-9][0-9][0-9][0-9][0-9]).dat' | wc -l; }
declare -A wall=() cpu=() peak=()
note() {  # run "wall cpu peak"
  read -r w c p <<<"$2"
  wall[$1]+="$w "; cpu[$1]+="$c "; peak[$1]+="$p "
}
check() { [[ $(padded "$2") -eq $3 ]] || { echo "$1 left $(padded "$2") names padded in $2, not $3"; exit 1; }; }
unpadded=$(( files > 99999 ? files - 99999 : 0 ))  # numbers of six digits keep their names

for ((r = 0; r < rounds; r++)); do
  runs=(loop pass records stream)
  [[ -n ${BASELINE_CLI:-} ]] && runs+=(old-records old-stream)
  n=${#runs[@]}
  for ((k = 0; k < n; k++)); do
    run=${runs[$(( (r + k) % n ))]}
    dir=$("$tools" fixture "$work" "$files")
    rm -f "$work/file"
    sync
    case $run in
      loop) note loop "$("$tools" measure "$tools" plain-loop "$dir" | tail -n1)" ;;
      pass) note pass "$("$tools" measure "$cli" -q -d 6 "$dir")" ;;
      records) note records "$("$tools" measure "$cli" -q --records "$work/file" -d 6 "$dir")" ;;
      stream) note stream "$("$tools" measure sh -c '"$1" -0 -d 6 "$2" >"$3" 2>/dev/null' sh "$cli" "$dir" "$work/file")" ;;
      old-records) note old-records "$("$tools" measure "$BASELINE_CLI" -q --records "$work/file" -d 6 "$dir")" ;;
      old-stream) note old-stream "$("$tools" measure sh -c '"$1" -0 -d 6 "$2" >"$3" 2>/dev/null' sh "$BASELINE_CLI" "$dir" "$work/file")" ;;
    esac
    check "$run" "$dir" "$files"
    sync
    case $run in
      records)
        size=$(stat -c %s "$work/file")
        note undo "$("$tools" measure "$cli" -q --undo "$work/file")"
        peak[file]+="$(( size / 1024 )) "
        check undo "$dir" "$unpadded" ;;
      pass)
        note undo-loop "$("$tools" measure "$tools" plain-undo "$dir" | tail -n1)"
        check "undo loop" "$dir" "$unpadded" ;;
    esac
    rm -rf "$dir"
  done
done

m() { tr ' ' '\n' <<<"$1" | grep . | median; }
printf '%d files under %s, %d rounds; medians\n' "$files" "$parent" "$rounds"
printf '%-34s %9s %9s %13s\n' run "wall ms" "CPU ms" "vs its loop"
for run in loop pass records stream old-records old-stream undo-loop undo; do
  [[ -n ${wall[$run]:-} ]] || continue
  base=loop; [[ $run == undo* ]] && base=undo-loop
  w=$(m "${wall[$run]}") c=$(m "${cpu[$run]}") bw=$(m "${wall[$base]}") bc=$(m "${cpu[$base]}")
  case $run in
    loop) label="plain C loop" ;;
    pass) label="pass (-q -d 6)" ;;
    records) label="pass, --records FILE" ;;
    stream) label="pass, -0 > FILE" ;;
    old-records) label="baseline pass, --records FILE" ;;
    old-stream) label="baseline pass, -0 > FILE" ;;
    undo-loop) label="plain C loop of the undo" ;;
    undo) label="undo (-q --undo FILE)" ;;
  esac
  printf '%-34s %9s %9s %6.3f/%.3f\n' "$label" "$w" "$c" "$(awk -v a="$w" -v b="$bw" 'BEGIN {print a / b}')" \
    "$(awk -v a="$c" -v b="$bc" 'BEGIN {print a / b}')"
done
printf 'pass -q against --records, wall/CPU: %.3f/%.3f\n' \
  "$(awk -v a="$(m "${wall[records]}")" -v b="$(m "${wall[pass]}")" 'BEGIN {print a / b}')" \
  "$(awk -v a="$(m "${cpu[records]}")" -v b="$(m "${cpu[pass]}")" 'BEGIN {print a / b}')"
printf 'undo peak memory %s KiB, records file %s KiB: %.2f times\n' "$(m "${peak[undo]}")" "$(m "${peak[file]}")" \
  "$(awk -v a="$(m "${peak[undo]}")" -v b="$(m "${peak[file]}")" 'BEGIN {print a / b}')"

#!/usr/bin/env bash
# An undo against the pass it takes back, as whole processes on a fresh
# folder of files "Datei (N).dat" each round: the pass without records
# (-q -d 6), the pass writing its records to standard output
# (-0 -d 6 > records), the pass writing them to a file of its own
# (-q --records FILE -d 6), and the undo of that file (-q --undo). Medians,
# each against the pass without records of the same rounds, and the undo
# also against the pass it takes back.
#   bench/undo_bench.sh BUILD_DIR [FILES] [ROUNDS] [PARENT]
#   defaults: 100000 5 /dev/shm
# BASELINE_CLI=path/to/an/older/nullvor-cli adds its pass writing records.
set -euo pipefail
build=$1
files=${2:-100000}
rounds=${3:-5}
parent=${4:-/dev/shm}
tools="$build/bench/bench_tools"
cli="$build/cli/nullvor-cli"
work=$(mktemp -d "$parent/nullvor-undo-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT

ms() { echo $(( ($2 - $1) / 1000000 )); }
median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
padded() { find "$1" -name 'Datei ([0-9][0-9][0-9][0-9][0-9][0-9]).dat' | wc -l; }

declare -A times=()
for ((r = 0; r < rounds; r++)); do
  # Each round in another order, so that none always runs first.
  runs=(plain records file)
  [[ -n ${BASELINE_CLI:-} ]] && runs+=(baseline)
  n=${#runs[@]}
  for ((k = 0; k < n; k++)); do
    run=${runs[$(( (r + k) % n ))]}
    dir=$("$tools" fixture "$work" "$files")
    sync
    start=$(date +%s%N)
    case $run in
      plain) "$cli" -q -d 6 "$dir" ;;
      records) "$cli" -0 -d 6 "$dir" >"$work/records" 2>/dev/null ;;
      file) rm -f "$work/file"; "$cli" -q --records "$work/file" -d 6 "$dir" ;;
      baseline) "$BASELINE_CLI" -0 -d 6 "$dir" >"$work/baseline-records" 2>/dev/null ;;
    esac
    end=$(date +%s%N)
    [[ $(padded "$dir") -eq $files ]] || { echo "$run left names unpadded in $dir"; exit 1; }
    times[$run]+="$(ms "$start" "$end") "
    if [[ $run == file ]]; then
      sync
      start=$(date +%s%N)
      "$cli" -q --undo "$work/file"
      end=$(date +%s%N)
      # Numbers of six digits already kept theirs.
      [[ $(padded "$dir") -eq $(( files > 99999 ? files - 99999 : 0 )) && $(find "$dir" -type f | wc -l) -eq $files ]] ||
        { echo "the undo left names padded in $dir"; exit 1; }
      times[undo]+="$(ms "$start" "$end") "
    fi
    rm -rf "$dir"
  done
done

pass=$(tr ' ' '\n' <<<"${times[plain]}" | grep . | median)
printf '%d files under %s, %d rounds; medians\n' "$files" "$parent" "$rounds"
printf '%-36s %10s %12s\n' "run" "ms" "vs pass"
file=$(tr ' ' '\n' <<<"${times[file]}" | grep . | median)
for run in plain records file baseline undo; do
  [[ -n ${times[$run]:-} ]] || continue
  case $run in
    plain) label="pass (-q -d 6)" ;;
    records) label="pass writing records (-0 -d 6)" ;;
    file) label="pass, records to a file (--records)" ;;
    baseline) label="baseline pass writing records" ;;
    undo) label="undo of that file (-q --undo)" ;;
  esac
  m=$(tr ' ' '\n' <<<"${times[$run]}" | grep . | median)
  printf '%-36s %10s %12s' "$label" "$m" "$(awk -v a="$m" -v b="$pass" 'BEGIN {printf "%.3f", a / b}')"
  [[ $run == undo ]] && printf '   %.3f vs its pass' "$(awk -v a="$m" -v b="$file" 'BEGIN {print a / b}')"
  printf '\n'
done

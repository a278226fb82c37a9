#!/usr/bin/env bash
# Whole processes on a fresh folder of files "Datei (N).dat" each round, the
# order turning from round to round:
# nullvor-cli -d 6 against the plain C loop of the same system calls and
# against Debian's rename (Perl) with the equivalent expression. Medians.
#   bench/cli_bench.sh BUILD_DIR [FILES] [ROUNDS] [PARENT...]
#   defaults: 100000 5 /dev/shm /var/tmp
# BASELINE_CLI=path/to/an/older/nullvor-cli adds that build, timed the same way.
set -euo pipefail
build=$1
files=${2:-100000}
rounds=${3:-5}
shift $(( $# < 3 ? $# : 3 ))
parents=("$@")
[[ ${#parents[@]} -gt 0 ]] || parents=(/dev/shm /var/tmp)
tools="$build/bench/bench_tools"
cli="$build/cli/nullvor-cli"
all_tools=(plain-loop nullvor-cli)
[[ -n ${BASELINE_CLI:-} ]] && all_tools+=(baseline-cli)
if command -v rename >/dev/null; then all_tools+=(rename)
else echo "(Debian's rename is not installed: apt-get install rename; left out)"; fi

# Pads the number in the last parentheses to six digits, as nullvor-cli -d 6.
perl_expr='s/\((\d{1,5})\)(?=[^)]*$)/sprintf("(%06d)", $1)/e'

run_tool() {  # tool folder
  case $1 in
    nullvor-cli) "$cli" -q -d 6 "$2" ;;
    baseline-cli) "$BASELINE_CLI" -q -d 6 "$2" ;;
    plain-loop) "$tools" plain-loop "$2" >/dev/null ;;
    rename) (cd "$2" && printf '%s\0' * | rename -0 "$perl_expr") ;;
  esac
}

median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }

printf '%-10s %-12s %10s %12s\n' "folder" "tool" "median ms" "vs loop"
for parent in "${parents[@]}"; do
  declare -A times=()
  for ((r = 0; r < rounds; r++)); do
    # Each round starts with the next tool, so no tool always runs first.
    n=${#all_tools[@]}
    for ((k = 0; k < n; k++)); do
      tool=${all_tools[$(( (r + k) % n ))]}
      dir=$("$tools" fixture "$parent" "$files")
      sync
      start=$(date +%s%N)
      run_tool "$tool" "$dir"
      end=$(date +%s%N)
      left=$(find "$dir" -name 'Datei ([0-9][0-9][0-9][0-9][0-9][0-9]).dat' | wc -l)
      [[ $left -eq $files ]] || { echo "$tool left $((files - left)) names unpadded in $dir"; exit 1; }
      times[$tool]+="$(( (end - start) / 1000000 )) "
      rm -rf "$dir"
    done
  done
  loop=$(tr ' ' '\n' <<<"${times[plain-loop]}" | grep . | median)
  for tool in "${all_tools[@]}"; do
    m=$(tr ' ' '\n' <<<"${times[$tool]}" | grep . | median)
    printf '%-10s %-12s %10s %12s\n' "$parent" "$tool" "$m" "$(awk -v a="$m" -v b="$loop" 'BEGIN {printf "%.3f", a / b}')"
  done
  unset times
done

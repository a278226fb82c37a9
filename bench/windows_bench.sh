#!/usr/bin/env bash
# nullvor-cli.exe -q -d 6 against the bare Win32 loop (bare_loop_windows.exe:
# FindFirstFileW/FindNextFileW, then one MoveFileExW a file), each a process
# of its own in Wine, on a fresh folder of files "f (N)" every round, the
# order turning from round to round. Medians, and each against the loop, of
# the wall time and of the CPU time: the program's own and what Wine's
# server spent for it meanwhile, which a machine busy with other work
# disturbs far less.
#   bench/windows_bench.sh BUILD_DIR [FILES] [ROUNDS] [PARENT]
#   defaults: 3000 9 /dev/shm
# BUILD_DIR is a Windows build with -DNULLVOR_BUILD_BENCH=ON (see bench/README.md).
# BASELINE_CLI=path/to/an/older/nullvor-cli.exe adds that build, timed the
# same way; CLI_ARGS replaces "-q -d 6" for both (with "-d 6" each renamed
# file is a line on standard output, here /dev/null). Wine keeps its prefix
# in $WINEPREFIX, by default BUILD_DIR/wine. RECORDS=1 adds the program
# writing its records with --records to a new file each round (and, with
# BASELINE_CLI, that build doing the same), and with -0 to standard output
# sent to a file.
set -euo pipefail
build=$1
files=${2:-3000}
rounds=${3:-9}
parent=${4:-/dev/shm}
wine=/usr/lib/wine/wine64
cli="$build/cli/nullvor-cli.exe"
loop="$build/bench/bare_loop_windows.exe"
[[ -x "$loop" ]] || { echo "no $loop: configure $build with -DNULLVOR_BUILD_BENCH=ON"; exit 2; }
export WINEPREFIX=${WINEPREFIX:-$PWD/$build/wine} WINEDEBUG=-all
mkdir -p "$WINEPREFIX"
# One server for the whole run, so that no round pays for starting one;
# ended at the end only when this run started it.
if /usr/lib/wine/wineserver -p 2>/dev/null; then
  trap '/usr/lib/wine/wineserver -k 2>/dev/null || true' EXIT
fi
"$wine" "$cli" --version >/dev/null  # sets the prefix up, once

# This prefix's server, whose CPU time counts too.
server=""
for p in $(pgrep -x wineserver64 || pgrep -x wineserver || true); do
  { tr '\0' '\n' <"/proc/$p/environ"; } 2>/dev/null | grep -qx "WINEPREFIX=$WINEPREFIX" && server=$p
done
[[ -n $server ]] || { echo "no wineserver for $WINEPREFIX"; exit 2; }
ticks=$(getconf CLK_TCK)
server_ms() { awk -v t="$ticks" '{print int(($14 + $15) * 1000 / t)}' "/proc/$server/stat"; }

read -ra cli_args <<<"${CLI_ARGS:--q -d 6}"
tools=(bare-loop nullvor-cli)
[[ -n ${BASELINE_CLI:-} ]] && tools+=(baseline-cli)
if [[ -n ${RECORDS:-} ]]; then
  tools+=(records stream)
  [[ -n ${BASELINE_CLI:-} ]] && tools+=(baseline-records)
fi

run_tool() {  # tool windows-folder unix-folder
  local file="$3.records"
  case $1 in
    bare-loop) "$wine" "$loop" "$2" >/dev/null ;;
    nullvor-cli) "$wine" "$cli" "${cli_args[@]}" "$2" >/dev/null 2>&1 ;;
    baseline-cli) "$wine" "$BASELINE_CLI" "${cli_args[@]}" "$2" >/dev/null 2>&1 ;;
    records) "$wine" "$cli" -q --records "$2.records" -d 6 "$2" >/dev/null 2>&1 ;;
    baseline-records) "$wine" "$BASELINE_CLI" -q --records "$2.records" -d 6 "$2" >/dev/null 2>&1 ;;
    stream) "$wine" "$cli" -0 -d 6 "$2" >"$file" 2>/dev/null ;;
  esac
  rm -f "$file"
}

median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
fastest() { sort -n | head -n 1; }

declare -A times=() cpu=()
for ((r = 0; r < rounds; r++)); do
  # Each round starts with the next tool, so no tool always runs first.
  n=${#tools[@]}
  for ((k = 0; k < n; k++)); do
    tool=${tools[$(( (r + k) % n ))]}
    dir=$(mktemp -d "$parent/nullvor-bench-XXXXXX")
    (cd "$dir" && seq -f 'f (%g)' "$files" | tr '\n' '\0' | xargs -0 touch)
    sync
    before=$(server_ms)
    start=$(date +%s%N)
    # `times`, run by the subshell that waited for the program: its CPU time.
    own=$(run_tool "$tool" "Z:${dir//\//\\}" "$dir"; times)
    end=$(date +%s%N)
    after=$(server_ms)
    left=$(find "$dir" -name 'f ([0-9][0-9][0-9][0-9][0-9][0-9])' | wc -l)
    [[ $left -eq $files ]] || { echo "$tool left $((files - left)) names unpadded in $dir"; exit 1; }
    times[$tool]+="$(( (end - start) / 1000000 )) "
    own=$(awk 'NR == 2 { split($1, u, /[ms]/); split($2, s, /[ms]/)
      print int((u[1] * 60 + u[2] + s[1] * 60 + s[2]) * 1000) }' <<<"$own")
    cpu[$tool]+="$(( own + after - before )) "
    rm -rf "$dir"
  done
done

# Each against the loop: the median, and the fastest round, the one that
# other work on the machine disturbed least.
report() {  # title, name of the array
  local -n of=$2
  local loop_m loop_f m f tool
  loop_m=$(tr ' ' '\n' <<<"${of[bare-loop]}" | grep . | median)
  loop_f=$(tr ' ' '\n' <<<"${of[bare-loop]}" | grep . | fastest)
  printf '%s\n%-13s %10s %8s %10s %8s  %s\n' "$1" "tool" "median ms" "vs loop" "fastest ms" "vs loop" "each round, ms"
  for tool in "${tools[@]}"; do
    m=$(tr ' ' '\n' <<<"${of[$tool]}" | grep . | median)
    f=$(tr ' ' '\n' <<<"${of[$tool]}" | grep . | fastest)
    printf '%-13s %10s %8s %10s %8s  %s\n' "$tool" "$m" "$(awk -v a="$m" -v b="$loop_m" 'BEGIN {printf "%.3f", a / b}')" \
      "$f" "$(awk -v a="$f" -v b="$loop_f" 'BEGIN {printf "%.3f", a / b}')" "${of[$tool]}"
  done
}
printf '%s files "f (N)" in %s, %s rounds, nullvor-cli %s\n' "$files" "$parent" "$rounds" "${cli_args[*]}"
report "wall time" times
report "CPU time, the program and Wine's server" cpu

#!/usr/bin/env bash
# nullvor-cli.exe in a console whose code page is 850: the code page is the
# same after a run, after a usage error and after Ctrl+C, and a stop keeps
# every rename in the records; a long run's progress line leaves nothing
# behind on the console. (Wine delivers no Ctrl+Break to a console
# program, so that way is not tried here.)
#   console_wine_test.sh WINE CONSOLE_PROBE CLI
set -euo pipefail
wine=$1 probe=$2 cli=$3
# Wine makes a console (conhost) only with a display to show it on.
source "$(dirname "$0")/../x_session.sh"
source "$(dirname "$0")/wine_session.sh"

# Each run: how it ends, and the probe's report.
run() {
  local stop=$1; shift
  { "$wine" "$probe" "$cli" "$stop" "$@" 2>"$work/probe.log" || true; } | tr -d '\r'
}
field() { sed -n "s/^$1 //p" <<<"$2"; }

for row in "version|none|0|--version" "usage error|none|2|-d 101 Z:\\" "help|none|0|/?"; do
  IFS='|' read -r label stop status args <<<"$row"
  # shellcheck disable=SC2086  # the arguments of the row, word by word
  out=$(run "$stop" $args)
  [[ $(field codepage "$out") == 850 && $(field inputpage "$out") == 850 ]] || fail "$label: $out"
  [[ $(field status "$out") == "$status" ]] || fail "$label: $out"
  echo "ok: $label: code page 850 before and after, exit status $status"
done

files=20000
for row in "Ctrl+C|c"; do
  IFS='|' read -r label stop <<<"$row"
  dir="$work/$stop"
  mkdir "$dir"
  (cd "$dir" && for ((i = 1; i <= files; i++)); do : >"Datei ($i).dat"; done)
  out=$(run "$stop" --records "Z:$work/$stop.nullvor" -d 6 "Z:$dir")
  [[ $(field codepage "$out") == 850 && $(field inputpage "$out") == 850 ]] || fail "$label: $out"
  [[ $(field status "$out") == 130 ]] || fail "$label: exit status: $out"
  summary=$(grep -o 'abgebrochen nach [0-9.]* von [0-9.]* Dateien' <<<"$out") || fail "$label: no summary: $out"
  done=$(awk '{gsub(/\./, "", $3); print $3}' <<<"$summary")
  renamed=$(find "$dir" -name 'Datei ([0-9][0-9][0-9][0-9][0-9][0-9]).dat' | wc -l)
  records=$(tr -cd '\0' <"$work/$stop.nullvor" | wc -c)
  (( done > 0 && done < files )) || fail "$label: stopped after $done of $files"
  (( renamed == done && records == 3 * done )) || fail "$label: $renamed renamed, $records NULs, $summary"
  echo "ok: $label: stopped after $done of $files, every rename recorded, code page 850 after"
done

# A run long enough to show "N von M Dateien": blanked, not cleared by an
# escape sequence the console would show, before the summary is told.
dir="$work/long"
mkdir "$dir"
(cd "$dir" && for ((i = 1; i <= 10000; i++)); do : >"Datei ($i).dat"; done)
out=$(run screen -d 6 "Z:$dir")
[[ $(field status "$out") == 0 ]] || fail "long run: $out"
screen=$(field screen "$out")
grep -q '10.000 Dateien umbenannt' <<<"$screen" || fail "long run: no summary on the console: $out"
! grep -q ' von 10.000' <<<"$screen" || fail "long run: the progress stays on the console: $screen"
! grep -q '\[K' <<<"$screen" || fail "long run: an escape sequence shows on the console: $screen"
[[ $(field codepage "$out") == 850 ]] || fail "long run: code page: $out"
echo "ok: a long run's progress goes without a trace: $(tail -n1 <<<"$screen")"

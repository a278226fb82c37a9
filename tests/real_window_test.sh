#!/usr/bin/env bash
# The program in a real X server under a real window manager, driven as a
# person would: title, size and frame actions, a folder typed in, "Start",
# the box dismissed, the files renamed, the window closed by the manager.
#   real_window_test.sh PATH/TO/nullvor
# metacity honours what the window asks of its frame (no minimise, no
# maximise); openbox, for one, offers minimise to every normal window.
set -euo pipefail
app=$1
work=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

fail() { echo "FAIL: $*" >&2; exit 1; }
# Polls a condition for up to 20 seconds.
wait_for() {
  local what=$1; shift
  for _ in $(seq 200); do "$@" >/dev/null 2>&1 && return 0; sleep 0.1; done
  fail "timed out waiting for $what"
}

Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
pids+=($!)
wait_for "the X server" test -s "$work/display"
export DISPLAY=":$(cat "$work/display")"
metacity --no-composite >"$work/wm.log" 2>&1 &
pids+=($!)
wait_for "the window manager" xprop -root _NET_SUPPORTING_WM_CHECK

mkdir "$work/Fotos"
for n in "Datei (1).dat" "Datei (12).dat" "Liste.txt"; do echo "$n" >"$work/Fotos/$n"; done

"$app" >"$work/app.log" 2>&1 &
app_pid=$!
pids+=($app_pid)
window_named() { xdotool search --onlyvisible --name "^$1\$" | head -n 1 | grep .; }
wait_for "the main window" window_named "Dateien umbenennen"
win=$(window_named "Dateien umbenennen")

title=$(xprop -id "$win" _NET_WM_NAME | sed 's/^[^"]*"\(.*\)"$/\1/')
[[ "$title" == "Dateien umbenennen" ]] || fail "title is '$title'"
xprop -id "$win" WM_CLASS | grep -q '"Nullvor"' || fail "window class: $(xprop -id "$win" WM_CLASS)"
size=$(xwininfo -id "$win" | awk '/Width:/ {w=$2} /Height:/ {h=$2} END {print w "x" h}')
[[ "$size" == "436x195" ]] || fail "client size is $size"
wait_for "the allowed actions" sh -c "xprop -id $win _NET_WM_ALLOWED_ACTIONS | grep -q CLOSE"
actions=$(xprop -id "$win" _NET_WM_ALLOWED_ACTIONS)
for a in CLOSE MOVE; do grep -q "_NET_WM_ACTION_$a\b" <<<"$actions" || fail "cannot $a: $actions"; done
for a in MINIMIZE MAXIMIZE_HORZ MAXIMIZE_VERT RESIZE FULLSCREEN; do
  ! grep -q "_NET_WM_ACTION_$a\b" <<<"$actions" || fail "offers $a: $actions"
done

xdotool windowactivate --sync "$win"
xdotool mousemove --window "$win" 200 30 click 1  # the folder field
xdotool type --delay 10 "$work/Fotos"
xdotool mousemove --window "$win" 296 76 click 1  # "Start"
wait_for "the box" window_named Nullvor
box=$(window_named Nullvor)
xdotool windowactivate --sync "$box"
xdotool key Escape
wait_for "the box to close" sh -c "! xdotool search --onlyvisible --name '^Nullvor\$' | grep -q ."

expected=$'Datei (001).dat\nDatei (012).dat\nListe.txt'
actual=$(ls "$work/Fotos")
[[ "$actual" == "$expected" ]] || fail "folder holds: $actual"
[[ "$(cat "$work/Fotos/Datei (001).dat")" == "Datei (1).dat" ]] || fail "content changed"

wmctrl -i -c "$win"
rc=0
wait "$app_pid" || rc=$?
[[ $rc -eq 0 ]] || fail "exit code $rc; $(cat "$work/app.log")"
echo "real window: title, class, size, frame actions, Start, box and close all as expected"

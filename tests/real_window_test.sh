#!/usr/bin/env bash
# The program in a real X server under a real window manager, driven as a
# person would: title, size and frame actions, a folder typed in, "Start",
# the box dismissed, the files renamed, the window closed by the manager.
#   real_window_test.sh PATH/TO/nullvor
set -euo pipefail
app=$1
source "$(dirname "$0")/x_session.sh"

mkdir "$work/Fotos"
for n in "Datei (1).dat" "Datei (12).dat" "Liste.txt"; do echo "$n" >"$work/Fotos/$n"; done

"$app" >"$work/app.log" 2>&1 &
app_pid=$!
pids+=($app_pid)
wait_for "the main window" window_named "Dateien umbenennen"
win=$(window_named "Dateien umbenennen")

title=$(xprop -id "$win" _NET_WM_NAME | sed 's/^[^"]*"\(.*\)"$/\1/')
[[ "$title" == "Dateien umbenennen" ]] || fail "title is '$title'"
xprop -id "$win" WM_CLASS | grep -q '"Nullvor"' || fail "window class: $(xprop -id "$win" WM_CLASS)"
size=$(xwininfo -id "$win" | awk '/Width:/ {w=$2} /Height:/ {h=$2} END {print w "x" h}')
[[ "$size" == "436x195" ]] || fail "client size is $size"
check_frame_actions "$win"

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

#!/usr/bin/env bash
# The program in a real X server under a real window manager, driven as a
# person would: title, size and frame actions, a folder typed in, "Start",
# the box dismissed, the files renamed, the pass taken back, a folder
# completed as it is typed,
# a click past the open completion list,
# the window closed by the manager.
#   real_window_test.sh PATH/TO/nullvor
set -euo pipefail
app=$1
source "$(dirname "$0")/x_session.sh"

# The completion list of "Ordner:": a popup of the program, which no
# manager frames.
completion_list() {
  local w
  for w in $(xdotool search --onlyvisible --class '^Nullvor$'); do
    xwininfo -id "$w" | grep -q 'Override Redirect State: yes' && return 0
  done
  return 1
}
no_completion_list() { ! completion_list; }
# Types folder $1 into the focused "Ordner:". Its completion list opens,
# offering that folder; Escape closes it.
type_folder() {
  xdotool type --delay 10 "$1"
  wait_for "the completion list" completion_list
  xdotool key Escape
  wait_for "the completion list to close" no_completion_list
}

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
type_folder "$work/Fotos"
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

# The way back: after a pass, "Fertig" offers "Rückgängig"; Alt+R takes
# the pass back, and its own box says so. After "OK", Strg+Z in the main
# window does the same.
mkdir "$work/Zurueck"
for n in "z (1)" "z (2)"; do echo "$n" >"$work/Zurueck/$n"; done
other_box() { local w; w=$(window_named Nullvor) && [[ "$w" != "$1" ]] && echo "$w"; }
no_box() { ! xdotool search --onlyvisible --name '^Nullvor$' | grep -q .; }
xdotool windowactivate --sync "$win"
xdotool mousemove --window "$win" 200 30 click 1  # the folder field
xdotool key ctrl+a BackSpace
type_folder "$work/Zurueck"
xdotool mousemove --window "$win" 296 76 click 1  # "Start"
wait_for "the box" window_named Nullvor
box=$(window_named Nullvor)
xdotool windowactivate --sync "$box"
[[ "$(ls "$work/Zurueck" | tr '\n' ' ')" == "z (001) z (002) " ]] || fail "the pass left: $(ls "$work/Zurueck")"
xdotool key alt+r
wait_for "the box of the way back" other_box "$box"
xdotool windowactivate --sync "$(other_box "$box")"
xdotool key Escape
wait_for "the box to close" no_box
[[ "$(ls "$work/Zurueck" | tr '\n' ' ')" == "z (1) z (2) " ]] || fail "Alt+R left: $(ls "$work/Zurueck")"
xdotool windowactivate --sync "$win"
xdotool mousemove --window "$win" 296 76 click 1  # "Start" again
wait_for "the box" window_named Nullvor
xdotool windowactivate --sync "$(window_named Nullvor)"
xdotool key Escape
wait_for "the box to close" no_box
wait_for "the main window to have the keyboard again" is_active "$win"
xdotool key ctrl+z
wait_for "the box of the way back" window_named Nullvor
xdotool windowactivate --sync "$(window_named Nullvor)"
xdotool key Escape
wait_for "the box to close" no_box
[[ "$(ls "$work/Zurueck" | tr '\n' ' ')" == "z (1) z (2) " ]] || fail "Strg+Z left: $(ls "$work/Zurueck")"

# "Ordner:" completes a folder as it is typed: its list opens, Down and
# Enter take the folder, and "Start" renames in it; the file of that
# beginning beside it is not touched.
mkdir "$work/Sammlung"
echo x >"$work/Sammlung/s (1)"
echo x >"$work/Sammelliste (1)"
xdotool windowactivate --sync "$win"
xdotool mousemove --window "$win" 200 30 click 1  # the folder field
xdotool key ctrl+a BackSpace
xdotool type --delay 10 "$work/Samm"
wait_for "the completion list" completion_list
xdotool key Down Return
wait_for "the completion list to close" no_completion_list
xdotool mousemove --window "$win" 296 76 click 1  # "Start"
wait_for "the box" window_named Nullvor
box=$(window_named Nullvor)
xdotool windowactivate --sync "$box"
xdotool key Escape
wait_for "the box to close" sh -c "! xdotool search --onlyvisible --name '^Nullvor\$' | grep -q ."
[[ "$(ls "$work/Sammlung")" == "s (001)" ]] || fail "after the completion: $(ls "$work/Sammlung")"
[[ -e "$work/Sammelliste (1)" ]] || fail "the file beside the folder changed"

# The click that closes the completion list does what it was aimed at: a
# folder typed (its list open), one click into the digit field, the digits
# typed there, one click on "Start" pad to those digits in that folder.
mkdir "$work/Klick"
echo x >"$work/Klick/k (1)"
xdotool windowactivate --sync "$win"
xdotool mousemove --window "$win" 200 30 click 1  # the folder field
xdotool key ctrl+a BackSpace
xdotool type --delay 10 "$work/Klick"
wait_for "the completion list" completion_list
xdotool mousemove --window "$win" 110 71 click 1  # the digit field
wait_for "the completion list to close" no_completion_list
xdotool key ctrl+a
xdotool type --delay 10 4
xdotool mousemove --window "$win" 296 76 click 1  # "Start"
wait_for "the box" window_named Nullvor
box=$(window_named Nullvor)
xdotool windowactivate --sync "$box"
xdotool key Escape
wait_for "the box to close" sh -c "! xdotool search --onlyvisible --name '^Nullvor\$' | grep -q ."
[[ "$(ls "$work/Klick")" == "k (0001)" ]] || fail "after clicking past the completion list: $(ls "$work/Klick")"

# The chooser by keyboard: Tab to "...", Space, type a folder, Enter. The
# keyboard then belongs to the main window again: Tab, a digit, Tab, Enter
# on "Start" pad to that digit count.
mkdir -p "$work/Wahl"
echo x >"$work/Wahl/a (1)"
xdotool windowactivate --sync "$win"
xdotool mousemove --window "$win" 200 30 click 1  # the folder field
xdotool key ctrl+a BackSpace Tab space
wait_for "the chooser" window_named "Select Directory"
chooser=$(window_named "Select Directory")
wait_for "the chooser to have the keyboard" is_active "$chooser"
# The keys reach the program in order: the folder is in the field before
# Enter, whether its completion list has opened by then or not.
xdotool key ctrl+a
xdotool type --delay 20 "$work/Wahl"
xdotool key Return
wait_for "the chooser to close" sh -c "! xdotool search --onlyvisible --name '^Select Directory\$' | grep -q ."
wait_for "the main window to have the keyboard again" is_active "$win"
xdotool key Tab ctrl+a 5 Tab Return
wait_for "the box" window_named Nullvor
box=$(window_named Nullvor)
wait_for "the box to have the keyboard" is_active "$box"
xdotool key Escape
wait_for "the box to close" sh -c "! xdotool search --onlyvisible --name '^Nullvor\$' | grep -q ."
[[ "$(ls "$work/Wahl")" == "a (00001)" ]] || fail "after the keyboard chooser: $(ls "$work/Wahl")"

wmctrl -i -c "$win"
wait_for "the program to end" ended "$app_pid"
rc=0
wait "$app_pid" || rc=$?
[[ $rc -eq 0 ]] || fail "exit code $rc"

# A long pass (renames held back 20 ms each from outside): the progress
# appears, closing the window stops the pass, "Fertig" says how far it got,
# then the program ends; every file is there once. 40 seconds of renames:
# the test may be slow to see the progress and close, and a stopped pass
# costs no more for it.
many=2000
mkdir "$work/Viele"
for i in $(seq $many); do echo "$i" >"$work/Viele/v$i (1)"; done
strace -f -qq --seccomp-bpf -o /dev/null -e trace=renameat2 -e inject=renameat2:delay_exit=20000 \
  "$app" >"$work/app-long-pass.log" 2>&1 &
app_pid=$!
pids+=($app_pid)
wait_for "the main window" window_named "Dateien umbenennen"
win=$(window_named "Dateien umbenennen")
xdotool windowactivate --sync "$win"
xdotool mousemove --window "$win" 200 30 click 1
type_folder "$work/Viele"
xdotool mousemove --window "$win" 296 76 click 1  # "Start"
wait_for "the progress" window_named Nullvor
progress=$(window_named Nullvor)
wmctrl -i -c "$win"  # the window manager asks, and pings
fertig_box() { local w; w=$(window_named Nullvor) && [[ "$w" != "$progress" ]] && echo "$w"; }
wait_for "Fertig after closing" fertig_box
! xdotool search --onlyvisible --name 'not responding' | grep -q . || fail "the desktop thinks the program hangs"
xdotool windowactivate --sync "$(fertig_box)"
xdotool key Escape
wait_for "the program to end" ended "$app_pid"
rc=0
wait "$app_pid" || rc=$?
[[ $rc -eq 0 ]] || fail "exit code $rc after closing during a pass"
renamed=$(ls "$work/Viele" | grep -c ' (001)$' || true)
[[ $(ls "$work/Viele" | wc -l) == "$many" ]] || fail "Viele holds $(ls "$work/Viele" | wc -l) files"
(( renamed > 0 && renamed < many )) || fail "closing did not stop the pass part way: $renamed renamed"
(cd "$work/Viele" && grep -H '' -- * | awk -F: '{ n = $1; sub(/^v/, "", n); sub(/ \(.*$/, "", n); if (n != $2) bad++ }
  END { exit bad > 0 }') || fail "a name holds another file"
echo "real window: title, class, size, frame actions, Start, box, Rückgängig by Alt+R and Strg+Z, folder completion, a click past its list, keyboard chooser, a long pass stopped by closing, and close all as expected"

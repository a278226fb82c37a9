#!/usr/bin/env bash
# nullvor.exe in Wine, in a real X server under a real window manager,
# driven with the keyboard and the mouse as a person would; win_probe reads
# what the controls show.
#   real_window_wine_test.sh WINE nullvor.exe win_probe.exe
# With NULLVOR_SHOTS=DIR it leaves screenshots there.
set -euo pipefail
wine=$1 app=$2 probe_exe=$3
source "$(dirname "$0")/../x_session.sh"
source "$(dirname "$0")/wine_session.sh"
mkdir "$HOME/Desktop/Wahl"

source "$(dirname "$0")/drive.sh"

mkdir "$work/Fotos" "$work/Scans" "$work/Meine Scans" "$work/Viele" "$work/Noch mehr"
echo "Scan (1).png" >"$work/Meine Scans/Scan (1).png"
# Wine looks through the whole folder for each rename: 10,000 files take
# many seconds, long enough to watch and stop.
big=10000
big_shown=10.000  # as a German reader writes it
for i in $(seq $big); do echo "$i" >"$work/Viele/v$i (1)"; echo "$i" >"$work/Noch mehr/n$i (1)"; done
clash=("Datei (1).dat" "Straße (2).txt" "日本 (3).txt" "😀 (4).txt" "a (1).txt" "a (001).txt" "Liste.txt")
for n in "${clash[@]}"; do echo "$n" >"$work/Fotos/$n"; done
for n in "Scan (7).png" "Scan (12).png"; do echo "$n" >"$work/Scans/$n"; done

start_app

# --- The window as described ---
read -r fx fy < <(xwininfo -id "$xwin" | awk '/Absolute upper-left X/ {x=$4} /Absolute upper-left Y/ {y=$4} END {print x, y}')
[[ "$fx,$fy" == "465,215" ]] || fail "frame at $fx,$fy"
client=$(probe windows | awk -v h="$form" '$1 == h { print $10 "x" $11 }')
[[ "$client" == "436x195" ]] || fail "client area $client"
check_frame_actions "$xwin"
# The taskbar and the task switcher show the application's title; the
# main window, a tool window, has no entry of its own.
xprop -id "$xwin" _NET_WM_STATE | grep -q _NET_WM_STATE_SKIP_TASKBAR || fail "main window has its own taskbar entry"
entries=$(wmctrl -l | awk '{ $1 = $2 = $3 = ""; sub(/^ +/, ""); print }')
grep -qx "Nullvor" <<<"$entries" || fail "no taskbar entry 'Nullvor': $entries"
! xprop -id "$appwin" _NET_WM_STATE | grep -q SKIP_TASKBAR || fail "the entry 'Nullvor' skips the taskbar"

# id enabled visible tabstop x y w h | text, in z-order, which is tab order,
# each field behind the label that names it (for screen readers); the digit
# field's edit and arrows together span its 50 pixels.
expected_controls="$LABEL2 1 1 0 7 20 50 21 | Ordner:
$EDIT1 1 1 1 64 16 312 28 |
$BUTTON1 1 1 1 384 16 40 32 | ...
$LABEL1 1 1 0 8 64 76 21 | Stellenzahl:
$SPIN 1 1 1 96 57 36 28 | 3
$ARROWS 1 1 0 130 57 16 28 |
$BUTTON2 1 1 1 232 56 128 41 | Start
$LABEL3 1 1 0 9 104 403 81 | Diese App bennent automatisch Dateien in einem gewählten||Verzeichniss um, sodass eine von Klammern () umschlossene||Zahl mit Nullen beginnt, falls erforderlich.||Beispiel: Datei (1).dat --> Datei (001).dat"
controls=$(probe children "$form" | awk '{ $1 = $2 = $7 = ""; sub(/^ +/, ""); gsub(/  +/, " "); print }')
[[ "$controls" == "$expected_controls" ]] || fail "controls:
$controls"
classes=$(probe children "$form" | awk '{ printf "%s ", $2 }')
[[ "$classes" == "Static Edit Button Static Edit msctls_updown32 Button Static " ]] || fail "classes: $classes"
# "..." has a name for a screen reader, where Windows gives the names
# programs set (Wine 8 does not: it keeps the caption).
button1=$(probe children "$form" | awk -v id=$BUTTON1 '$3 == id { print $1 }')
if [[ $(probe annotation | tr -d '\r') == yes ]]; then
  name=$(probe name "$button1" | tr -d '\r')
  [[ "$name" == "Ordner wählen" ]] || fail "the name of \"...\" for a screen reader: $name"
  echo "ok: \"...\" is „$name“ for a screen reader"
else
  echo "not checked here: the name of \"...\" for a screen reader (this Windows keeps the caption, $(probe name "$button1" | tr -d '\r'))"
fi
shot window

# --- The keyboard: tab order, the digit field ---
xdotool windowactivate --sync "$xwin"
wait_for "the main window to take the keys" takes_keys "$form"
focus_is() { [[ "$(focused_id "$1")" == "$2" ]]; }
wait_for "the folder field to have the focus" focus_is "$form" $EDIT1
for id in $BUTTON1 $SPIN $BUTTON2 $EDIT1; do
  key Tab
  wait_output "Tab to move the focus on (tab order)" "$id" focused_id "$form"
done
key Tab Tab  # into the digit field, which selects its text
wait_output "the focus in the digit field" $SPIN focused_id "$form"
# Leaving the field shows what it took, which must be $1; the focus on
# "Start" tells that every key before has been handled. Coming back
# selects the text, so that the next keys replace it.
leave_and_return() {
  key Tab
  wait_output "the focus to leave the digit field" $BUTTON2 focused_id "$form"
  local left
  left=$(text_of "$form" $SPIN)
  [[ "$left" == "$1" ]] || fail "digit field: left as '$left', not '$1', after: $2"
  key shift+Tab
  wait_output "the focus back in the digit field" $SPIN focused_id "$form"
}
for step in "500 500 100" "-3 -3 0" "a7 7 7" "+ + 7" "- - 7"; do
  read -r typed shown after <<<"$step"
  type_text "$typed"
  wait_output "'$typed' in the digit field" "$shown" text_of "$form" $SPIN
  leave_and_return "$after" "'$typed'"
done
key Up; wait_output "Up in the digit field" 8 text_of "$form" $SPIN
key Down Down; wait_output "Down twice in the digit field" 6 text_of "$form" $SPIN
leave_and_return 6 "Down twice"
# At the ends of the range the arrows change nothing to wait for: leaving
# the field tells what they left.
type_text 100; wait_output "100 in the digit field" 100 text_of "$form" $SPIN
key Up; leave_and_return 100 "Up at 100"
type_text 0; wait_output "0 in the digit field" 0 text_of "$form" $SPIN
key Down; leave_and_return 0 "Down at 0"
type_text 3; key Tab
wait_output "the focus on Start" $BUTTON2 focused_id "$form"
[[ "$(text_of "$form" $SPIN)" == 3 ]] || fail "digit field holds $(text_of "$form" $SPIN), not 3"

# --- "Start" with a clash: the report, the main window disabled meanwhile ---
text_is() { [[ "$(text_of "$1" "$2")" == "$3" ]]; }
click "$form" $EDIT1
# As Explorer's "Als Pfad kopieren" gives it, in quotes, and blanks pasted
# with it: Start takes them off.
type_text " \"$(winpath "$work/Fotos")\" "
wait_for "the typed folder" text_is "$form" $EDIT1 " \"$(winpath "$work/Fotos")\" "
click "$form" $BUTTON2
wait_for "Fertig" top '#32770' Nullvor
box=$(top '#32770' Nullvor)
[[ "$(enabled "$form")" == 0 ]] || fail "the main window takes input while Fertig shows"
# Centred on the screen (1280x800), not on the window; the frame's caption
# lies above the client area.
check_centred() {
  local x y w h
  read -r x y w h < <(probe windows | awk -v h="$1" '$1 == h { print $8, $9, $10, $11 }')
  (( x + w / 2 >= 636 && x + w / 2 <= 644 && y + h / 2 >= 390 && y + h / 2 <= 420 )) ||
    fail "Fertig not centred: client $x,$y ${w}x$h"
}
texts=$(box_texts "$box")
for t in "Fertig" "4 Dateien wurden umbenannt.|1 Datei konnte nicht umbenannt werden." \
         "a (1).txt → a (001).txt: Eine Datei oder ein Ordner mit dem neuen Namen existiert bereits" "OK"; do
  grep -qxF "$t" <<<"$texts" || fail "Fertig does not say '$t': $texts"
done
check_centred "$box"
shot fertig_report
wait_for "Fertig to take the keys" takes_keys "$box"
key Return  # Wine's task dialog takes no Esc
wait_for "Fertig to close" gone "$box"
wait_output "the main window to take input again" 1 enabled "$form"
[[ "$(text_of "$form" $EDIT1)" == "$(winpath "$work/Fotos")\\" ]] || fail "folder field: $(text_of "$form" $EDIT1)"
listing() { (cd "$1" && for f in *; do printf '%s=%s\n' "$f" "$(cat "$f")"; done | LC_ALL=C sort); }
expected=$(printf '%s\n' "Datei (001).dat=Datei (1).dat" "Liste.txt=Liste.txt" "Straße (002).txt=Straße (2).txt" \
  "a (001).txt=a (001).txt" "a (1).txt=a (1).txt" "日本 (003).txt=日本 (3).txt" "😀 (004).txt=😀 (4).txt" | LC_ALL=C sort)
[[ "$(listing "$work/Fotos")" == "$expected" ]] || fail "Fotos holds: $(listing "$work/Fotos")"

# --- "Start" from the keyboard, nothing to report ---
wait_for "the main window to take the keys" takes_keys "$form"
click "$form" $EDIT1
key ctrl+a
# Ending with the separator already: Start leaves the text as it is.
type_text "$(winpath "$work/Scans")\\"
wait_for "the typed folder" text_is "$form" $EDIT1 "$(winpath "$work/Scans")\\"
key Tab Tab  # the digit field
wait_for "the focus in the digit field" focus_is "$form" $SPIN
type_text 4; key Tab  # then "Start"
wait_for "Start to have the focus" focus_is "$form" $BUTTON2
key Return
wait_for "Fertig" top '#32770' Nullvor
box=$(top '#32770' Nullvor)
# Renamed files can be taken back: "Rückgängig" beside OK, which stays the
# default. Wine makes a task dialog's buttons once it shows.
shown_texts() { box_texts "$1" | grep .; }
wait_output "plain Fertig's texts" $'Fertig\n&Rückgängig\nOK' shown_texts "$box"
icons=$(probe children "$box" | awk '$2 == "Static" && $10 == 32 && $11 == 32' | wc -l)
[[ $icons == 0 ]] || fail "plain Fertig shows an icon"
check_centred "$box"
shot fertig
wait_for "Fertig to take the keys" takes_keys "$box"
key Return
wait_for "Fertig to close" gone "$box"
[[ "$(listing "$work/Scans")" == $'Scan (0007).png=Scan (7).png\nScan (0012).png=Scan (12).png' ]] ||
  fail "Scans holds: $(listing "$work/Scans")"
[[ "$(text_of "$form" $EDIT1)" == "$(winpath "$work/Scans")\\" ]] || fail "folder field: $(text_of "$form" $EDIT1)"

# --- The way back: Strg+Z in the main window, then "Rückgängig" in Fertig ---
scans_old=$'Scan (12).png=Scan (12).png\nScan (7).png=Scan (7).png'
undo_fertig() {  # the box after an undo, which has nothing more to offer
  wait_for "Fertig after the undo" top '#32770' Nullvor
  box=$(top '#32770' Nullvor)
  wait_output "Fertig's texts after $1" $'Fertig\n2 Dateien haben ihren alten Namen wieder.\nOK' shown_texts "$box"
  wait_for "Fertig to take the keys" takes_keys "$box"
  key Return
  wait_for "Fertig to close" gone "$box"
  [[ "$(listing "$work/Scans")" == "$scans_old" ]] || fail "Scans after $1 holds: $(listing "$work/Scans")"
}
wait_for "the main window to take the keys" takes_keys "$form"
key ctrl+z
undo_fertig "Strg+Z"
shot fertig_undo
# Once taken back, there is nothing more to take: Strg+Z does nothing.
wait_for "the main window to take the keys" takes_keys "$form"
key ctrl+z
sleep 1
! top '#32770' Nullvor >/dev/null || fail "Strg+Z opened a box with nothing to take back"
wait_output "the focus on Start" $BUTTON2 focused_id "$form"
key Return
wait_for "Fertig" top '#32770' Nullvor
box=$(top '#32770' Nullvor)
wait_for "Fertig to take the keys" takes_keys "$box"
key alt+r
undo_fertig "Rückgängig"
wait_output "the main window to take input again" 1 enabled "$form"

# --- A folder as a file address, as a browser copies it ---
address="file:///$(winpath "$work/Meine Scans" | sed 's|\\|/|g; s| |%20|g')"
click "$form" $EDIT1
key ctrl+a
type_text "$address"
wait_for "the typed address" text_is "$form" $EDIT1 "$address"
click "$form" $BUTTON2
wait_for "Fertig" top '#32770' Nullvor
box=$(top '#32770' Nullvor)
wait_output "Fertig after the address" $'Fertig\n&Rückgängig\nOK' shown_texts "$box"
wait_for "Fertig to take the keys" takes_keys "$box"
key Return
wait_for "Fertig to close" gone "$box"
[[ "$(listing "$work/Meine Scans")" == "Scan (0001).png=Scan (1).png" ]] || fail "Meine Scans holds: $(listing "$work/Meine Scans")"
[[ "$(text_of "$form" $EDIT1)" == "$(winpath "$work/Meine Scans")\\" ]] || fail "folder field: $(text_of "$form" $EDIT1)"

# --- A long pass: the window stays alive, a progress can stop it ---
# Every file once, under its old name or its new one; prints how many were renamed.
once_each() {
  local dir=$1 prefix=$2 renamed
  [[ $(ls "$dir" | wc -l) == "$big" ]] || fail "$dir holds $(ls "$dir" | wc -l) files, not $big"
  renamed=$(ls "$dir" | grep -cE ' \(0+1\)$' || true)
  # Each name holds its own file: the content is its number.
  (cd "$dir" && grep -H '' -- * | awk -F: -v p="$prefix" \
    '{ n = $1; sub("^" p, "", n); sub(/ \(.*$/, "", n); if (n != $2) bad++ } END { exit bad > 0 }') ||
    fail "$dir: a name holds another file"
  echo "$renamed"
}
progress_dialog() {  # the task dialog with a progress bar
  local h
  for h in $(probe windows | awk '$2 == "#32770" && $5 == 1 && substr($0, index($0, " | ") + 3) == "Nullvor" { print $1 }'); do
    probe children "$h" | awk '$2 == "msctls_progress32"' | grep -q . && { echo "$h"; return 0; }
  done
  return 1
}
# The progress counts the files of the folder, once it has read them.
progress_counts() { box_texts "$1" | grep -qE "^[0-9.]+ von $big_shown Dateien\$"; }
# The count moves: strictly between none and all while the pass runs.
progress_moves() {
  local done
  done=$(box_texts "$1" | sed -n "s/^\([0-9.]*\) von $big_shown Dateien\$/\1/p" | tr -d .)
  [[ -n "$done" ]] && (( done > 0 && done < big ))
}
long_pass() {
  wait_for "the main window to take the keys" takes_keys "$form"
  click "$form" $EDIT1; key ctrl+a
  type_text "$(winpath "$1")"
  wait_for "the typed folder" text_is "$form" $EDIT1 "$(winpath "$1")"
  click "$form" $BUTTON2
  wait_for "the progress" progress_dialog
  progress=$(progress_dialog)
  [[ "$(enabled "$form")" == 0 ]] || fail "the main window takes input during the pass"
  # The window answers while the pass runs: its controls can be read.
  [[ "$(text_of "$form" $EDIT1)" == "$(winpath "$1")\\" ]] || fail "the window does not answer during the pass"
  wait_for "the progress to count the files" progress_counts "$progress"
  wait_for "the progress count to move" progress_moves "$progress"
  box_texts "$progress" | grep -qxF Abbrechen || fail "progress offers: $(box_texts "$progress")"
  shot progress
}
fertig_after_stop() {  # the "Fertig" that follows a stopped pass
  local h
  h=$(top '#32770' Nullvor) && [[ -n "$h" ]] && box_texts "$h" | grep -qxF Fertig && echo "$h"
}
long_pass "$work/Viele"
wait_for "the progress to take the keys" takes_keys "$progress"
key Return  # "Abbrechen", the progress's one button
wait_for "Fertig after Abbrechen" fertig_after_stop
box=$(fertig_after_stop)
stopped=$(box_texts "$box" | sed -n "s/^Abgebrochen nach \([0-9.]*\) von $big_shown Dateien\.|\([0-9.]*\) Dateien* wurden* umbenannt\.\$/\1 \2/p" | tr -d .)
[[ -n "$stopped" ]] || fail "Fertig after Abbrechen says: $(box_texts "$box")"
read -r done renamed <<<"$stopped"
(( done < big )) || fail "the pass was not stopped: $stopped"
wait_for "Fertig to take the keys" takes_keys "$box"
key Return
wait_for "Fertig to close" gone "$box"
[[ "$(once_each "$work/Viele" v)" == "$renamed" ]] || fail "Viele: renamed differs from the report ($renamed)"

# --- The folder chooser: through the tree, cancel, preselection ---
chooser_opens() {
  wait_for "the main window to take the keys" takes_keys "$form"
  click "$form" $BUTTON1
  wait_for "the chooser" top '#32770' "Browse for Folder"
  chooser=$(top '#32770' "Browse for Folder")
  [[ "$(enabled "$form")" == 0 ]] || fail "the main window takes input while the chooser shows"
  wait_for "the chooser to take the keys" takes_keys "$chooser"
}
chooser_opens
box_texts "$chooser" | grep -qxF "Select Directory" || fail "chooser: $(box_texts "$chooser")"
shot chooser
type_text wahl  # the tree's type-ahead, from the desktop
# The chooser's folder field names the folder chosen in the tree.
chooser_folder() { probe children "$1" | awk '$2 == "Edit" { print substr($0, index($0, " | ") + 3) }'; }
wait_output "the type-ahead to reach Wahl" Wahl chooser_folder "$chooser"
key Return
wait_for "the chooser to close" gone "$chooser"
names_wahl() { [[ "$(text_of "$form" $EDIT1)" == C:\\users\\*\\Desktop\\Wahl ]]; }
wait_for "the chosen folder in the field" names_wahl
chosen=$(text_of "$form" $EDIT1)

wait_for "the main window to take the keys" takes_keys "$form"
click "$form" $EDIT1; key ctrl+a; type_text getippt
wait_for "the typed text" text_is "$form" $EDIT1 getippt
chooser_opens
key Escape
wait_for "the chooser to close" gone "$chooser"
[[ "$(text_of "$form" $EDIT1)" == getippt ]] || fail "cancel changed the folder field: $(text_of "$form" $EDIT1)"
chooser_opens  # preselects the folder last accepted, not the field's text
key Return
wait_for "the chooser to close" gone "$chooser"
wait_output "the preselected folder in the field" "$chosen" text_of "$form" $EDIT1

# --- Closing ends the program with exit code 0 ---
wmctrl -i -c "$xwin"
wait_for "the program to end" ended "$app_pid"
rc=0
wait "$app_pid" || rc=$?
[[ $rc -eq 0 ]] || fail "exit code $rc"

# --- Closing during a pass (from the taskbar entry) stops it, then closes ---
start_app
xdotool windowactivate --sync "$xwin"
long_pass "$work/Noch mehr"
wmctrl -i -c "$appwin"
wait_for "Fertig after closing" fertig_after_stop
box=$(fertig_after_stop)
box_texts "$box" | grep -q '^Abgebrochen nach ' || fail "Fertig after closing says: $(box_texts "$box")"
wait_for "Fertig to take the keys" takes_keys "$box"
key Return
wait_for "the program to end" ended "$app_pid"
rc=0
wait "$app_pid" || rc=$?
[[ $rc -eq 0 ]] || fail "exit code $rc after closing during a pass"
once_each "$work/Noch mehr" n >/dev/null
echo "real window in Wine: description, frame, taskbar entry, keyboard, digit field, Start, both kinds of Fertig, the way back by Strg+Z and by Rückgängig, a long pass stopped by Abbrechen and by closing, chooser and close all as expected"

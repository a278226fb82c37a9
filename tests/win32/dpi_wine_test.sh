#!/usr/bin/env bash
# nullvor.exe in Wine at a DPI of its own, in a fresh prefix whose
# LogPixels says so before the program starts (Wine 8 reads it from
# HKCU\Control Panel\Desktop); a short run, as the full one is
# real_window_wine_test.sh at 96 DPI.
#   dpi_wine_test.sh WINE nullvor.exe win_probe.exe win32_boxes_test.exe DPI layout|report
# layout: on a screen as large as 1280x800 scaled, the frame's place, the
#   client area and every control are the described figures scaled by
#   DPI/96 (MulDiv: to the nearest pixel, halves up), every label's and
#   button's text fits it (measured in the control's font by the boxes'
#   test program, at this DPI too), and the window closes.
# report: on an 800x600 screen, "Fertig" for forty files with long names
#   that kept them and one that was renamed, details shown, lies inside the
#   work area, its details scroll, "Rückgängig" and "OK" are there, and OK
#   closes it.
# With NULLVOR_SHOTS=DIR it leaves screenshots there.
set -euo pipefail
wine=$1 app=$2 probe_exe=$3 boxes_exe=$4 dpi=$5 mode=$6
scaled() { echo $(( ($1 * dpi + 48) / 96 )); }  # MulDiv, for figures > 0
if [[ $mode == layout ]]; then
  NULLVOR_SCREEN="$(scaled 1280)x$(scaled 800)"
else
  NULLVOR_SCREEN=800x600
fi
export NULLVOR_SCREEN
source "$(dirname "$0")/../x_session.sh"
source "$(dirname "$0")/wine_session.sh"
"$wine" reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$dpi" /f >"$work/reg.log" 2>&1
source "$(dirname "$0")/drive.sh"
[[ "$(probe dpi | tr -d '\r')" == "$dpi" ]] || fail "Wine draws at $(probe dpi) DPI, not $dpi"

close_app() {
  wmctrl -i -c "$xwin"
  wait_for "the program to end" ended "$app_pid"
  local rc=0
  wait "$app_pid" || rc=$?
  [[ $rc -eq 0 ]] || fail "exit code $rc"
}

if [[ $mode == layout ]]; then
  start_app
  read -r fx fy < <(xwininfo -id "$xwin" | awk '/Absolute upper-left X/ {x=$4} /Absolute upper-left Y/ {y=$4} END {print x, y}')
  [[ "$fx,$fy" == "$(scaled 465),$(scaled 215)" ]] || fail "frame at $fx,$fy at $dpi DPI"
  client=$(probe windows | awk -v h="$form" '$1 == h { print $10 "x" $11 }')
  [[ "$client" == "$(scaled 436)x$(scaled 195)" ]] || fail "client area $client at $dpi DPI"
  # id x y width height as described; the digit field's edit and arrows
  # share its place, the arrows as wide as the system makes them.
  described="$LABEL2 7 20 50 21
$EDIT1 64 16 312 28
$BUTTON1 384 16 40 32
$LABEL1 8 64 76 21
$BUTTON2 232 56 128 41
$LABEL3 9 104 403 81"
  want=$(while read -r id x y w h; do echo "$id $(scaled $x) $(scaled $y) $(scaled $w) $(scaled $h)"; done <<<"$described")
  got=$(probe children "$form" | awk -v s="$SPIN" -v a="$ARROWS" '$3 != s && $3 != a { print $3, $8, $9, $10, $11 }')
  [[ "$got" == "$want" ]] || fail "controls at $dpi DPI:
$got
not
$want"
  spin=$(probe children "$form" | awk -v s="$SPIN" -v a="$ARROWS" '
    $3 == s { x = $8; y = $9; h = $11 } $3 == a { r = $8 + $10; ah = $11 } END { print x, y, r - x, h, ah }')
  [[ "$spin" == "$(scaled 96) $(scaled 57) $(scaled 50) $(scaled 28) $(scaled 28)" ]] ||
    fail "digit field at $dpi DPI: $spin"
  shot "window-$dpi"
  NULLVOR_DPI=$dpi "$wine" "$boxes_exe" --gtest_brief=1 \
    --gtest_filter='Boxes.EveryTextFitsItsControlAtTheSystemsDpi:Boxes.TheWindowFollowsTheDpiOfItsMonitor' \
    >"$work/boxes.log" 2>&1 || fail "the texts do not fit at $dpi DPI: $(cat "$work/boxes.log")"
  close_app
  echo "window at $dpi DPI: frame, client area and controls scaled, every text fits, closes"
  exit 0
fi

# --- report: forty failures with long names, on a small screen ---
mkdir "$work/Lang"
long=$(printf 'Ausgesprochen_langer_Dateiname_aus_einem_Archiv_%.0s' {1..5})  # 240 characters, no space
for i in $(seq 40); do
  if (( i % 8 == 1 )); then
    name="${long:0:$((240 - ${#i}))}$i"  # 248 characters with " (1).txt"
  else
    name="Urlaubsfotos vom Sommer am Meer mit der ganzen Familie und den Nachbarn, Bild $i"
  fi
  echo "$i" >"$work/Lang/$name (1).txt"
  echo "$i" >"$work/Lang/$name (001).txt"
done
echo x >"$work/Lang/Neu (1).txt"  # renamed: the pass can be taken back
(( ${#long} >= 240 )) || fail "the long name is only ${#long} characters"
start_app
xdotool windowactivate --sync "$xwin"
wait_for "the main window to take the keys" takes_keys "$form"
wait_output "the focus in the folder field" $EDIT1 focused_id "$form"
type_text "$(winpath "$work/Lang")"
wait_output "the typed folder" "$(winpath "$work/Lang")" text_of "$form" $EDIT1
key Tab Tab Tab
wait_output "the focus on Start" $BUTTON2 focused_id "$form"
key Return
wait_for "Fertig" top '#32770' Nullvor
box=$(top '#32770' Nullvor)
says() { box_texts "$box" | grep -qxF "$1"; }
wait_for "Fertig to say what kept its name" says "1 Datei wurde umbenannt.|40 Dateien konnten nicht umbenannt werden."
# The line of the control of window $1 whose text is $2 (a task dialog's
# controls have no ids), and a click on its middle.
control_texted() { probe children "$1" | awk -v t="$2" 'substr($0, index($0, " | ") + 3) == t'; }
click_text() {
  local x y cx cy cw ch
  read -r x y _ _ < <(probe windows | awk -v h="$1" '$1 == h { print $8, $9, $10, $11 }')
  read -r cx cy cw ch < <(control_texted "$1" "$2" | awk '{ print $8, $9, $10, $11 }')
  [[ -n "$cx" ]] || fail "no '$2' in: $(box_texts "$1")"
  xdotool mousemove $((x + cx + cw / 2)) $((y + cy + ch / 2)) click 1
}
click_text "$box" "Details einblenden"
wait_for "the details" says "Details ausblenden"
sleep 0.5  # laid out
read -r wl wt wr wb < <(probe workarea)
read -r bl bt br bb < <(probe frame "$box")
(( bl >= wl && bt >= wt && br <= wr && bb <= wb )) ||
  fail "Fertig at $bl,$bt-$br,$bb leaves the work area $wl,$wt-$wr,$wb at $dpi DPI"
# Every line is there to scroll to; the longest name whole, with its reason.
details=$(box_texts "$box")
grep -qF "${long:0:239}1 (1).txt → ${long:0:239}1 (001).txt: Eine Datei oder ein Ordner mit dem neuen Namen existiert bereits" <<<"$details" ||
  fail "the details lack the long name: $details"
[[ $(grep -o ' → ' <<<"$details" | wc -l) == 40 ]] || fail "the details do not list all forty"
read -r cx cy < <(probe windows | awk -v h="$box" '$1 == h { print $8, $9 }')
for button in OK "&Rückgängig"; do
  read -r visible ox oy ow oh < <(control_texted "$box" "$button" | awk '{ print $5, $8, $9, $10, $11 }')
  (( visible == 1 && cx + ox >= wl && cy + oy >= wt && cx + ox + ow <= wr && cy + oy + oh <= wb )) ||
    fail "$button at $((cx + ox)),$((cy + oy)) ${ow}x$oh (visible $visible) is not inside the work area at $dpi DPI"
done
shot "report-$dpi"
click_text "$box" OK
wait_for "Fertig to close" gone "$box"
wait_output "the main window to take input again" 1 enabled "$form"
close_app
echo "Fertig at $dpi DPI on 800x600: forty long failures shown, inside the work area, Rückgängig and OK reachable, OK closing"

#!/usr/bin/env bash
# The window on an X desktop set to 150 % the way X desktops say so, with
# Xft.dpi 144, in a real X server under a real window manager: Qt takes
# its factor from that, the window is the stored 436x195 times 1.5 on the
# screen, and every caption fits its control (window_scaling_test on the
# real display).
#   real_window_scaling_test.sh PATH/TO/nullvor PATH/TO/window_scaling_test
set -euo pipefail
app=$1
scaling_test=$2
source "$(dirname "$0")/x_session.sh"

echo 'Xft.dpi: 144' | xrdb -merge
xrdb -query | grep -q '^Xft.dpi:[[:space:]]*144$' || fail "Xft.dpi not set: $(xrdb -query)"

"$app" >"$work/app.log" 2>&1 &
app_pid=$!
pids+=($app_pid)
wait_for "the main window" window_named "Dateien umbenennen"
win=$(window_named "Dateien umbenennen")
# The manager has framed the window, so the size read is the one it settled on.
wait_for "the frame" sh -c "xprop -id $win _NET_FRAME_EXTENTS | grep -q ="
size=$(xwininfo -id "$win" | awk '/Width:/ {w=$2} /Height:/ {h=$2} END {print w "x" h}')
# 292.5 rounds to 293; resize steps of 2 from a base of -2 would make it 294.
[[ "$size" == "654x293" ]] || fail "client size at Xft.dpi 144 is $size, not 436x195 times 1.5"
wmctrl -i -c "$win"
wait_for "the program to end" ended "$app_pid"

QT_QPA_PLATFORM=xcb NULLVOR_EXPECTED_SCALE=1.5 "$scaling_test" >"$work/window_scaling_test.log" 2>&1 ||
  fail "window_scaling_test at Xft.dpi 144"
echo "real window at Xft.dpi 144: 654x293 on the screen, every caption fits"

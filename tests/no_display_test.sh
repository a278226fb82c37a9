#!/usr/bin/env bash
# The window where there is no display to open it on: one German line and
# exit status 1, not Qt's English text and an abort.
#   no_display_test.sh PATH/TO/nullvor
set -euo pipefail
app=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -m 0700 "$work/runtime"
said="nullvor: Das Fenster kann nicht geöffnet werden: Es ist keine grafische Sitzung erreichbar (weder DISPLAY noch WAYLAND_DISPLAY führt zu einer)."
# An X display and a Wayland socket that nobody serves.
free=4711
while [[ -e /tmp/.X11-unix/X$free ]]; do free=$((free + 1)); done
while IFS='|' read -r label environment; do
  rc=0
  env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM -u XDG_SESSION_TYPE XDG_RUNTIME_DIR="$work/runtime" \
    $environment "$app" >"$work/out" 2>"$work/err" </dev/null || rc=$?
  [[ $rc -eq 1 ]] || { echo "FAIL: $label: exit status $rc; said: $(cat "$work/err")" >&2; exit 1; }
  [[ "$(cat "$work/err")" == "$said" && ! -s "$work/out" ]] ||
    { echo "FAIL: $label: said: $(cat "$work/out" "$work/err")" >&2; exit 1; }
done <<ROWS
nothing to show it on|
an X display that is not there|DISPLAY=:$free
a Wayland desktop that is not there|XDG_SESSION_TYPE=wayland WAYLAND_DISPLAY=nullvor-missing
ROWS
echo "no display: one German line and exit status 1, each way"

#!/usr/bin/env bash
# The window on a desktop of Wayland alone, as on Debian's GNOME with no X
# at hand: under weston's headless backend, with no DISPLAY, it starts on
# Qt's Wayland plugin, says nothing, and the compositor sees its window
# titled "Dateien umbenennen", with the id its desktop entry is named by.
#   wayland_window_test.sh PATH/TO/nullvor
set -euo pipefail
app=$1
work=$(mktemp -d)
export XDG_CONFIG_HOME="$work/config"  # Qt's settings, not the user's
pids=()
cleanup() {
  local status=$? p log
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  if (( status != 0 )); then
    for log in "$work"/*.log; do [[ -s "$log" ]] && { echo "--- ${log##*/} ---" >&2; tail -n 100 "$log" >&2; }; done
  fi
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
wait_for() {
  local what=$1; shift
  for _ in $(seq 200); do "$@" >/dev/null 2>&1 && return 0; sleep 0.1; done
  fail "timed out waiting for $what"
}

mkdir -m 0700 "$work/runtime"
export XDG_RUNTIME_DIR="$work/runtime"
unset DISPLAY QT_QPA_PLATFORM
# --debug lets weston-debug follow the protocol.
weston --backend=headless-backend.so --socket=nullvor-test --no-config --debug --log="$work/weston.log" \
  2>"$work/weston-stderr.log" &
pids+=($!)
wait_for "weston" test -S "$XDG_RUNTIME_DIR/nullvor-test"
export WAYLAND_DISPLAY=nullvor-test
weston-debug -o "$work/protocol.log" proto 2>"$work/weston-debug.log" &
pids+=($!)
wait_for "the protocol log" test -e "$work/protocol.log"

# As GNOME's session says it.
XDG_SESSION_TYPE=wayland "$app" >"$work/app.log" 2>&1 &
app_pid=$!
pids+=($app_pid)
wait_for "the window on the compositor" grep -q 'xdg_toplevel@[0-9]*\.set_title("Dateien umbenennen")' "$work/protocol.log"
# The desktop finds its entry by the application's id.
grep -q 'xdg_toplevel@[0-9]*\.set_app_id("org.nullvor.Nullvor")' "$work/protocol.log" ||
  fail "app id: $(grep -o 'set_app_id([^)]*)' "$work/protocol.log")"
grep -q '/platforms/libqwayland' "/proc/$app_pid/maps" || fail "not Qt's Wayland plugin: $(grep -o '/platforms/[^ ]*' "/proc/$app_pid/maps" | sort -u)"
! grep -q '/platforms/libqxcb' "/proc/$app_pid/maps" || fail "the X11 plugin is loaded"
[[ ! -s "$work/app.log" ]] || fail "the program said: $(cat "$work/app.log")"
echo "wayland: the window on weston natively, titled, without a word"

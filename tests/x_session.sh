# Sourced by the tests that drive a real window: a private X server under
# the metacity window manager, which honours what a window asks of its
# frame (no minimise, no maximise; openbox, for one, offers minimise to
# every normal window). Gives $work, a folder removed at exit, fail,
# wait_for, window_named, is_active and ended; `pids` are ended at exit.
# Every $work/*.log is shown when the test fails.
set -euo pipefail
work=$(mktemp -d)
# Qt keeps its file dialog's last folder in its settings: a config of this
# session's own, so that tests running at once read nothing of each other.
export XDG_CONFIG_HOME="$work/config"
pids=()
on_exit=()
cleanup() {
  local status=$? log
  for c in "${on_exit[@]}"; do eval "$c" || true; done
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  if (( status != 0 )); then
    # What the programs, the server and the manager said: the only account
    # of a failure on a machine that is gone.
    for log in "$work"/*.log; do
      [[ -s "$log" ]] || continue
      echo "--- ${log##*/} (last 200 lines) ---" >&2
      tail -n 200 "$log" >&2
    done
  fi
  rm -rf "$work" 2>/dev/null || true
}
trap cleanup EXIT
# A command that ends the test through set -e says which it was; in a
# command substitution it would only repeat what its caller says.
set -E
trap 'err=$?; (( BASH_SUBSHELL )) || echo "FAIL: exit status $err at line $LINENO: $BASH_COMMAND" >&2' ERR

fail() { echo "FAIL: $*" >&2; exit 1; }
# Polls a condition for up to 20 seconds.
wait_for() {
  local what=$1; shift
  for _ in $(seq 200); do "$@" >/dev/null 2>&1 && return 0; sleep 0.1; done
  fail "timed out waiting for $what"
}
# A window titled $1 that is mapped and managed (the manager has set its
# WM_STATE to Normal), not one still on its way to the screen.
window_named() {
  local w
  for w in $(xdotool search --onlyvisible --name "^$1\$"); do
    xprop -id "$w" WM_STATE 2>/dev/null | grep -q 'window state: Normal' && { echo "$w"; return 0; }
  done
  return 1
}
# Child $1 of the test has ended (a zombie until waited for). Polled
# before `wait`, which has no bound: a program that hangs then fails the
# test with its logs, not at ctest's timeout without a word.
ended() { [[ ! -e /proc/$1 ]] || grep -q '^State:[[:space:]]*Z' "/proc/$1/status" 2>/dev/null; }
# The manager has given window $1 the keyboard.
is_active() { [[ "$(xdotool getactivewindow 2>/dev/null)" == "$1" ]]; }

# -noreset: else the server resets when its last client goes and, for a
# moment, refuses the next one. NULLVOR_SCREEN=WIDTHxHEIGHT chooses another
# screen, as a small one or one for a high DPI.
Xvfb -displayfd 3 -screen 0 "${NULLVOR_SCREEN:-1280x800}x24" -nolisten tcp -noreset 3>"$work/display" 2>"$work/xvfb.log" &
pids+=($!)
wait_for "the X server" test -s "$work/display"
export DISPLAY=":$(cat "$work/display")"
metacity --no-composite >"$work/wm.log" 2>&1 &
pids+=($!)
# xprop exits 0 on a bare server too: the manager is there once the root names its window.
wait_for "the window manager" sh -c "xprop -root _NET_SUPPORTING_WM_CHECK | grep -q 'window id'"

# The frame actions the window manager offers for window $1: close and
# move, nothing to minimise, maximise or resize.
check_frame_actions() {
  local win=$1 actions a
  wait_for "the allowed actions" sh -c "xprop -id $win _NET_WM_ALLOWED_ACTIONS | grep -q CLOSE"
  actions=$(xprop -id "$win" _NET_WM_ALLOWED_ACTIONS)
  for a in CLOSE MOVE; do grep -q "_NET_WM_ACTION_$a\b" <<<"$actions" || fail "cannot $a: $actions"; done
  for a in MINIMIZE MAXIMIZE_HORZ MAXIMIZE_VERT RESIZE FULLSCREEN; do
    ! grep -q "_NET_WM_ACTION_$a\b" <<<"$actions" || fail "offers $a: $actions"
  done
}

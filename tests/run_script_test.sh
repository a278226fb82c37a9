#!/usr/bin/env bash
# The README's command for running from source, as a newcomer runs it:
# scripts/run.sh builds and opens the window "Dateien umbenennen"; closing
# the window ends the script with 0. The README's package step then works
# as typed, in the folder that command built.
#   run_script_test.sh
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
source "$top/tests/x_session.sh"

bash "$top/scripts/run.sh" >"$work/run.log" 2>&1 &
run_pid=$!
pids+=($run_pid)
# The build comes first: up to ten minutes on a fresh machine. run.log is
# shown if the test fails.
for _ in $(seq 6000); do
  window_named "Dateien umbenennen" >/dev/null 2>&1 && break
  ! ended "$run_pid" || fail "run.sh ended before the window showed"
  sleep 0.1
done
win=$(window_named "Dateien umbenennen") || fail "no window"
wmctrl -i -c "$win"
wait_for "run.sh to end" ended "$run_pid"
status=0
wait "$run_pid" || status=$?
[[ $status -eq 0 ]] || fail "run.sh ended with $status"
rm -f "$top"/build-run/nullvor_*_amd64.deb
(cd "$top/build-run" && cpack -G DEB) >"$work/cpack.log" 2>&1 || fail "cpack in build-run: $(cat "$work/cpack.log")"
compgen -G "$top/build-run/nullvor_*_amd64.deb" >/dev/null || fail "no package in build-run: $(cat "$work/cpack.log")"
echo "run.sh opened the window and ended with 0 when it closed; cpack -G DEB in build-run made the package"

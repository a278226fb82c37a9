# Sourced after x_session.sh and wine_session.sh, with $app (nullvor.exe)
# and $probe_exe (win_probe.exe) set: how
# the tests that drive nullvor.exe in Wine read its windows (through
# win_probe) and drive them (through xdotool), as a person would.
# With NULLVOR_SHOTS=DIR, `shot NAME` leaves a screenshot there.
shots=${NULLVOR_SHOTS:-}
shot() { [[ -z "$shots" ]] || import -window root "$shots/$1.png"; }

probe() { "$wine" "$probe_exe" "$@"; }
# The handle of the visible top-level window of class $1 titled $2; fails
# while there is none, so that it can be waited for. The whole list is read:
# a probe cut off while it writes would fail the pipe.
top() {
  probe windows | awk -v c="$1" -v t="$2" '!h && $2 == c && $5 == 1 && substr($0, index($0, " | ") + 3) == t { h = $1 }
    END { if (!h) exit 1; print h }'
}
# The line of control id $2 in window $1, and its fields.
control() { probe children "$1" | awk -v id="$2" '$3 == id'; }
# The texts of the controls of window $1, one a line.
box_texts() { probe children "$1" | awk '{ print substr($0, index($0, " | ") + 3) }'; }
text_of() { local l; l=$(control "$1" "$2"); echo "${l#* | }"; }
focused_id() { probe children "$1" | awk '$7 == 1 { print $3 }'; }
enabled() { probe windows | awk -v h="$1" '$1 == h { print $4 }'; }
gone() { ! probe windows | awk -v h="$1" '$1 == h && $5 == 1' | grep -q .; }
# Window $1 gets the keys: Windows' foreground window, and the X keyboard
# on one of the program's windows, which Wine then hands to the foreground.
takes_keys() {
  probe windows | awk -v h="$1" '$1 == h && $7 == 1 { f = 1 } END { exit !f }' &&
    xprop -id "$(xdotool getactivewindow)" WM_CLASS | grep -q '"nullvor.exe"'
}
# Clicks the middle of control id $2 of window $1.
click() {
  local w x y cw ch
  read -r x y _ _ < <(probe windows | awk -v h="$1" '$1 == h { print $8, $9, $10, $11 }')
  read -r cx cy cw ch < <(control "$1" "$2" | awk '{ print $8, $9, $10, $11 }')
  xdotool mousemove $((x + cx + cw / 2)) $((y + cy + ch / 2)) click 1
}
# No pause after the keys: each step waits for what the keys do.
key() { xdotool key --delay 60 "$@"; }
type_text() { xdotool type --delay 30 -- "$1"; }
# Waits until the output of command $3... is $2; else fails with what it was.
wait_output() {
  local what=$1 want=$2 got=""; shift 2
  for _ in $(seq 200); do got=$("$@" 2>/dev/null) && [[ "$got" == "$want" ]] && return 0; sleep 0.1; done
  fail "timed out waiting for $what: '$got', not '$want'"
}
winpath() { echo "Z:${1//\//\\}"; }

# Control ids: the description's order from 100; the spin field's arrows
# take the id after it.
EDIT1=100 BUTTON1=101 LABEL1=102 SPIN=103 ARROWS=104 BUTTON2=105 LABEL2=106 LABEL3=107

# Starts the program and waits for its window, shown and managed:
# $app_pid, $form (its handle), $xwin (its X window), $appwin (the X window
# of its taskbar entry). Its output goes to app-N.log, the Nth start.
starts=0
start_app() {
  starts=$((starts + 1))
  "$wine" "$app" >"$work/app-$starts.log" 2>&1 &
  app_pid=$!
  pids+=($app_pid)
  wait_for "the main window" top TForm1 "Dateien umbenennen"
  form=$(top TForm1 "Dateien umbenennen")
  wait_for "the main window to be managed" window_named "Dateien umbenennen"
  xwin=$(window_named "Dateien umbenennen")
  # Shown before the main window; no box is open yet to share its title.
  wait_for "the taskbar entry" window_named Nullvor
  appwin=$(window_named Nullvor)
}

# Sourced after x_session.sh, with $wine set: a Wine prefix of its own,
# whose server and desktop live on this display, and whose desktop folder
# is $HOME/Desktop. One server serves every Wine process of the test.
export WINEPREFIX="$work/wine" WINEDEBUG=-all HOME="$work/home"
mkdir -p "$HOME/Desktop" "$WINEPREFIX"
wineserver="$(dirname "$wine")/wineserver"
on_exit+=("\"$wineserver\" -k; \"$wineserver\" -w")
"$wineserver" -p
"$wine" wineboot -i >"$work/wineboot.log" 2>&1

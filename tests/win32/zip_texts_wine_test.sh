#!/usr/bin/env bash
# LIESMICH.txt as the zip holds it, opened in Notepad as a Windows user
# opens it: its umlauts and quotes show as characters. (Wine's cmd "type"
# copies a file's bytes to the console in its code page, whatever the
# byte-order mark, where Windows' "type" reads UTF-16 as characters; so
# "type" is not tried here.)
#   zip_texts_wine_test.sh WINE WIN_PROBE LIESMICH.txt
set -euo pipefail
wine=$1 probe_exe=$2 text=$3
source "$(dirname "$0")/../x_session.sh"
source "$(dirname "$0")/wine_session.sh"
app="" source "$(dirname "$0")/drive.sh"

cp "$text" "$work/LIESMICH.txt"
# Lines of 80 characters at most, as Notepad shows them without wrapping.
while IFS= read -r line; do
  line=${line%$'\r'}
  (( $(printf '%s' "$line" | wc -m) <= 80 )) || fail "a line longer than 80 characters: $line"
done <"$text"
want_lines=("für Windows (64 Bit)" "„Weitere Informationen“ und „Trotzdem ausführen“")

"$wine" notepad "$(winpath "$work/LIESMICH.txt")" >"$work/notepad.log" 2>&1 &
pids+=($!)
notepad() { probe windows | awk '$2 == "Notepad" && $5 == 1 { print $1; exit }' | grep .; }
wait_for "Notepad" notepad
editor=$(notepad)
notepad_text() { probe children "$editor" | awk '$2 == "Edit" { print substr($0, index($0, " | ") + 3) }'; }
wait_for "the text in Notepad" notepad_text
shown=$(notepad_text)
for line in "${want_lines[@]}"; do
  grep -qF "$line" <<<"$shown" || fail "Notepad shows no '$line': $shown"
done
[[ $shown != *"Ã"* && $shown != $'\ufeff'* && $shown != *$'\ufffd'* ]] ||
  fail "Notepad shows the bytes, not the text: $shown"
shot liesmich_notepad
echo "ok: Notepad shows LIESMICH.txt with its umlauts, no byte-order mark among the text"

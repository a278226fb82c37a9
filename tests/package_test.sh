#!/usr/bin/env bash
# The packages as a user meets them: the Debian package built, checked with
# lintian, installed with apt, used, and removed without a trace; the
# Windows zip built, listed, unpacked and its nullvor-cli.exe run in Wine.
# The Debian package goes into a throwaway root (throwaway_root.sh), never
# onto this machine itself: a Nullvor installed here stays as it was.
#   package_test.sh LINUX_BUILD WINDOWS_BUILD WINE   (as root)
set -euo pipefail
self=$(realpath "$0")
here=$(dirname "$self")
passed=0
fail() { echo "FAIL: $*" >&2; exit 1; }
ok() { echo "ok: $*"; passed=$((passed + 1)); }

# What each shell offers on Tab at the end of each line given, as lines
# "SHELL|LINE|MATCH MATCH ...".
# bash: the completion loader finds the script by the command's name; the
# words are those bash splits the line into, with "=" a word of its own.
bash_offers() {
  local line
  for line; do
    echo "bash|$line|$(timeout 60 bash -c 'source /usr/share/bash-completion/bash_completion
      _completion_loader nullvor-cli
      COMP_LINE=$1 COMP_POINT=${#1}
      read -ra COMP_WORDS <<<"${1//=/ = }"
      [[ $1 != *" " ]] || COMP_WORDS+=("")
      COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
      $(complete -p nullvor-cli | sed "s/.*-F \([^ ]*\).*/\1/") nullvor-cli "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
      echo "${COMPREPLY[@]}"' bash "$line")"
  done
}
# zsh: compinit finds the script in zsh's own folders; an interactive zsh
# in a terminal of its own (zpty) gets each line and a Tab, and compadd
# prints each match it is given. The markers are written so that the echo
# of the typed text does not hold them; zsh drops what is typed before its
# prompt, so each line waits for one.
zsh_offers() { TERM=dumb timeout 120 zsh -f -c "$zsh_on_tab" zsh "$@"; }
read -r -d '' zsh_on_tab <<'EOF' || true
zmodload zsh/zpty
zpty shell zsh -f -i
zpty -w shell 'PS1="<"prompt">"; unsetopt auto_list; autoload -Uz compinit; compinit -u -D; bindkey "^I" complete-word'
zpty -w shell 'compadd() { local -a m; builtin compadd -O m "$@"; print -rl -- "<"match">"${^m}; builtin compadd "$@"; }'
zpty -w shell 'print "<"ready">"'
zpty -r shell out '*<ready>*'
for line in "$@"; do
  zpty -r shell out '*<prompt>*'
  zpty -n -w shell "$line"$'\t'
  zpty -w shell $'\x15print "<"done">"'
  zpty -r shell out '*<done>*'
  matches=("${(@s:<match>:)out}")
  print -r -- "zsh|$line|${(j: :)${(@u)${(@)matches[2,-1]%%$'\r'*}}}"
done
EOF
# fish: folders end in "/" there.
fish_offers() {
  local line
  for line; do
    echo "fish|$line|$(timeout 60 fish -c 'complete -C $argv[1]' "$line" | cut -f1 | sed 's|/$||' | tr '\n' ' ' | sed 's/ $//')"
  done
}

# In the throwaway root: install, use and remove the package.
#   package_test.sh --installed DEB VERSION WORK MACHINE_MOUNT_NAMESPACE
if [[ "${1:-}" == --installed ]]; then
  deb=$2 version=$3 work=$4
  [[ "$(readlink /proc/self/ns/mnt)" != "$5" ]] || fail "not in a mount namespace of its own"
  for dir in /usr /etc /var; do
    [[ "$(findmnt -n -o FSTYPE --mountpoint "$dir")" == overlay ]] || fail "$dir is not a throwaway overlay"
  done
  trap 'echo "$passed" >"$work/passed-installed"' EXIT

  DEBIAN_FRONTEND=noninteractive apt-get install -y -q "$deb" >"$work/apt.log" 2>&1 || fail "apt: $(cat "$work/apt.log")"
  dpkg -L nullvor | sort >"$work/files"
  ok "installed with apt-get"

  mkdir "$work/Fotos"
  for n in "Bild (1).jpg" "Bild (10).jpg"; do echo "$n" >"$work/Fotos/$n"; done
  /usr/bin/nullvor-cli -q -d 3 "$work/Fotos"
  [[ "$(ls "$work/Fotos" | tr '\n' '|')" == "Bild (001).jpg|Bild (010).jpg|" ]] || fail "renamed: $(ls "$work/Fotos")"
  [[ "$(/usr/bin/nullvor-cli --version | head -n 1)" == "nullvor-cli (Nullvor) $version" ]] ||
    fail "version: $(/usr/bin/nullvor-cli --version)"
  ok "installed nullvor-cli $version renames a real folder"
  [[ "$(man -w nullvor-cli)" == /usr/share/man/man1/nullvor-cli.1.gz ]] || fail "man -w: $(man -w nullvor-cli 2>&1)"
  ok "man -w nullvor-cli finds the page"
  desktop-file-validate /usr/share/applications/org.nullvor.Nullvor.desktop || fail "desktop entry"
  metainfo=/usr/share/metainfo/org.nullvor.Nullvor.metainfo.xml
  # Not even a remark, and the release it names is this one.
  appstreamcli validate --no-net "$metainfo" >"$work/as.log" && ! grep -q '^[EWI]:' "$work/as.log" ||
    fail "metainfo: $(cat "$work/as.log")"
  grep -q "<release version=\"$version\" date=\"[0-9]\{4\}-[0-9][0-9]-[0-9][0-9]\"" "$metainfo" ||
    fail "metainfo names no release $version: $(grep '<release' "$metainfo")"
  ok "desktop entry and metainfo validate, the metainfo naming release $version"
  # The shells as on Tab, in a folder with a folder and a file named like
  # options; they keep their settings in a home of the test's own.
  mkdir -p "$work/Ordner/-minus" "$work/home"
  touch "$work/Ordner/-mehr.txt" "$work/Ordner/Fotos.nullvor"
  export HOME="$work/home"
  unset XDG_CONFIG_HOME XDG_DATA_HOME XDG_CACHE_HOME
  cases='bash zsh fish|nullvor-cli --dr|--dry-run
bash zsh fish|nullvor-cli -d |digits
bash zsh|nullvor-cli --digits=|digits
bash zsh fish|nullvor-cli -- -m|-minus
bash zsh fish|nullvor-cli -n -- -|-minus
bash zsh fish|nullvor-cli --un|--undo
bash zsh fish|nullvor-cli --undo F|Fotos.nullvor
bash zsh fish|nullvor-cli --rec|--records
bash zsh fish|nullvor-cli --records F|Fotos.nullvor'
  for shell in bash zsh fish; do
    while IFS='|' read -r shells line offered; do
      [[ " $shells " == *" $shell "* ]] || continue
      [[ "$offered" != digits ]] || offered="auto $(echo {0..100})"
      echo "$shell|$line|$offered"
    done <<<"$cases"
  done >"$work/offers-expected"
  for shell in bash zsh fish; do
    mapfile -t lines < <(grep "^$shell|" "$work/offers-expected" | cut -d'|' -f2)
    (cd "$work/Ordner" && "${shell}_offers" "${lines[@]}")
  done >"$work/offers"
  diff "$work/offers-expected" "$work/offers" >&2 || fail "completions differ (expected, offered)"
  ok "bash, zsh and fish complete options, digit counts, folders, also after --, and records to take back"

  # The window's dialogs speak German from the catalogue the package
  # brings, Qt's own, also once Qt's translations are gone: the installed
  # program opens it on its way to the event loop, and looks for no other.
  catalogue=/usr/share/nullvor/translations/qtbase_de.qm
  cmp "$catalogue" /usr/share/qt6/translations/qtbase_de.qm || fail "$catalogue is not Qt's German catalogue"
  # Its files gone as without qt6-translations-l10n; dpkg would refuse to
  # remove the package where another (qtcreator) depends on it.
  rm -r /usr/share/qt6/translations
  mkdir -m 0700 "$work/runtime"
  QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR="$work/runtime" strace -qq -e trace=%file,poll,ppoll -o "$work/window.trace" \
    sh -c 'echo $$ >"$1"; exec /usr/bin/nullvor' sh "$work/window.pid" >"$work/window.log" 2>&1 &
  tracer=$!
  for _ in $(seq 300); do grep -q '^p\?poll(' "$work/window.trace" 2>/dev/null && break; sleep 0.1; done
  kill "$(cat "$work/window.pid" 2>/dev/null)" 2>/dev/null || true  # gone already: told below
  wait "$tracer" || true
  grep -q '^p\?poll(' "$work/window.trace" || fail "the window reached no event loop: $(cat "$work/window.log")"
  grep -q "\"$catalogue\", O_RDONLY[^)]*) = [0-9]" "$work/window.trace" ||
    fail "the window did not open $catalogue: $(grep qm "$work/window.trace")"
  ! grep -q /usr/share/qt6/translations "$work/window.trace" ||
    fail "the window looked for another catalogue: $(grep /usr/share/qt6/translations "$work/window.trace")"
  ok "the window loads Qt's German catalogue from the package, without Qt's translations"

  DEBIAN_FRONTEND=noninteractive apt-get remove -y -q nullvor >/dev/null
  left=$(while read -r f; do if [[ -f "$f" || -L "$f" ]]; then echo "$f"; fi; done <"$work/files")
  [[ -z "$left" ]] || fail "left after removal: $left"
  ok "removed, nothing of it left in /usr"
  exit 0
fi

linux=$(realpath "$1") windows=$(realpath "$2") wine=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
version=$(sed -n 's/^project(Nullvor VERSION \([0-9.]*\).*/\1/p' "$here/../CMakeLists.txt")

# --- Debian package ---
rm -f "$linux"/nullvor_*.deb
(cd "$linux" && cpack -G DEB >"$work/cpack.log" 2>&1) || fail "cpack: $(cat "$work/cpack.log")"
deb="$linux/nullvor_${version}_amd64.deb"
[[ -f "$deb" ]] || fail "no $deb"
ok "built $(basename "$deb")"
lintian --fail-on error,warning --display-info "$deb" 2>/dev/null || fail "lintian: $(lintian "$deb" 2>&1)"
ok "lintian: no error, no warning"
for page in nullvor nullvor-cli; do
  warnings=$(dpkg-deb --fsys-tarfile "$deb" | tar -xO "./usr/share/man/man1/$page.1.gz" | gunzip |
    LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l - 2>&1 >/dev/null)
  [[ -z "$warnings" ]] || fail "man page $page: $warnings"
  # mandoc's stricter reading: a date it parses, input lines within 80 bytes.
  lint=$(dpkg-deb --fsys-tarfile "$deb" | tar -xO "./usr/share/man/man1/$page.1.gz" | gunzip |
    mandoc -T lint -W style 2>&1) || true
  [[ -z "$lint" ]] || fail "mandoc -T lint, man page $page: $lint"
done
ok "man pages render without warnings and pass mandoc's lint"
[[ "$(dpkg-deb -f "$deb" Recommends)" == qt6-wayland ]] || fail "recommends: $(dpkg-deb -f "$deb" Recommends)"
ok "recommends qt6-wayland"

# What this machine holds where the package goes: its entry in dpkg's
# database, and each of its paths with its content, or that it is absent.
machine_state() {
  dpkg-query -W -f='${db:Status-Abbrev} ${Version}\n' nullvor 2>/dev/null || echo "not known to dpkg"
  dpkg-deb -c "$deb" | awk '{ print substr($6, 2) }' | while read -r path; do
    if [[ -L "$path" || -f "$path" ]]; then sha256sum "$path"
    elif [[ -d "$path" ]]; then echo "folder $path"
    else echo "absent $path"; fi
  done
}
machine_state >"$work/machine-before"
bash "$here/throwaway_root.sh" bash "$self" --installed "$deb" "$version" "$work" "$(readlink /proc/self/ns/mnt)"
passed=$((passed + $(cat "$work/passed-installed")))
machine_state >"$work/machine-after"
diff "$work/machine-before" "$work/machine-after" >&2 || fail "this machine's own Nullvor or /usr changed"
ok "this machine's own dpkg database and /usr as before: $(head -n 1 "$work/machine-before")"

# --- Windows zip ---
rm -f "$windows"/nullvor-*-win64.zip
(cd "$windows" && cpack -G ZIP >"$work/cpack.log" 2>&1) || fail "cpack: $(cat "$work/cpack.log")"
zip="$windows/nullvor-${version}-win64.zip"
listing=$(unzip -Z1 "$zip" | sort | tr '\n' ' ')
top="nullvor-${version}-win64"
[[ "$listing" == "$top/LIESMICH.txt $top/LIZENZEN.txt $top/nullvor-cli.exe $top/nullvor.exe " ]] ||
  fail "zip holds: $listing"
ok "zip holds LIESMICH.txt, LIZENZEN.txt, nullvor.exe and nullvor-cli.exe"
unzip -q "$zip" -d "$work/zip"
# UTF-16 with its byte-order mark, so that Notepad and "type" show characters.
for shipped in LIESMICH.txt LIZENZEN.txt; do
  [[ $(head -c 2 "$work/zip/$top/$shipped" | od -An -tx1 | tr -d ' ') == fffe ]] || fail "$shipped has no UTF-16 mark"
  iconv -f UTF-16 -t UTF-8 "$work/zip/$top/$shipped" | tr -d '\r' >"$work/$shipped" || fail "$shipped is no UTF-16"
done
first=$(head -n 1 "$work/LIESMICH.txt")
[[ "$first" == "Nullvor $version für Windows (64 Bit)" ]] || fail "LIESMICH.txt begins: $first"
ok "LIESMICH.txt and LIZENZEN.txt in UTF-16 with a byte-order mark; LIESMICH.txt names version $version"
# Every notice the runtime linked in asks to go with each copy.
for notice in "the mingw-w64 project" "Lucent Technologies" "David M. Gay" "Lockless Inc." \
              "GCC Runtime Library Exception"; do
  grep -qF "$notice" "$work/LIZENZEN.txt" || fail "LIZENZEN.txt lacks $notice"
done
first=$(head -n 1 "$work/LIZENZEN.txt")
[[ "$first" == "Nullvor $version für Windows (64 Bit): Lizenzen" ]] || fail "LIZENZEN.txt begins: $first"
! grep -n '/usr/' "$work/LIZENZEN.txt" || fail "LIZENZEN.txt points to a path of Debian's"
ok "LIZENZEN.txt, written for the zip, carries the notices of the MinGW-w64 runtime, winpthreads and GCC's runtime"
mkdir "$work/Scans"
for n in "Scan (2).png" "Scan (2)(7).png" "Scan (002).png"; do echo "$n" >"$work/Scans/$n"; done
rc=0
"$wine" "$work/zip/$top/nullvor-cli.exe" -d 3 "Z:${work//\//\\}\\Scans" >"$work/cli.log" 2>&1 || rc=$?
[[ $rc == 1 ]] || fail "nullvor-cli.exe from the zip: exit $rc: $(cat "$work/cli.log")"
[[ "$(ls "$work/Scans" | LC_ALL=C sort | tr '\n' '|')" == "Scan (002).png|Scan (2)(007).png|Scan (2).png|" ]] ||
  fail "renamed: $(ls "$work/Scans")"
ok "nullvor-cli.exe from the unpacked zip renames a real folder in Wine"

# Two release builds of this source in two folders give the same package,
# byte for byte: its time stamps are the changelog's.
source_top=$(realpath "$(dirname "$0")/..")
for copy in first second; do
  cmake -S "$source_top" -B "$work/$copy" -G Ninja -DCMAKE_BUILD_TYPE=Release -DNULLVOR_BUILD_TESTS=OFF \
    -DNULLVOR_BUILD_BENCH=OFF >"$work/$copy.log" 2>&1 && cmake --build "$work/$copy" >>"$work/$copy.log" 2>&1 &&
    (cd "$work/$copy" && env -u SOURCE_DATE_EPOCH cpack -G DEB >>"$work/$copy.log" 2>&1) ||
    fail "the $copy release build: $(tail -n 20 "$work/$copy.log")"
done
cmp "$work"/first/nullvor_*_amd64.deb "$work"/second/nullvor_*_amd64.deb ||
  fail "two builds of one source give two packages"
ok "two release builds in two folders give the same package, byte for byte"

echo "packages: $passed passed, 0 failed"

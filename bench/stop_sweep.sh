#!/usr/bin/env bash
# A pass, and an undo, of nullvor-cli stopped dead (SIGKILL) at each of its
# system calls in turn on the file systems that lack the no-replace flag,
# each stop followed by another program acting, then the next run, as a
# person would meet it. Counts what went wrong; prints one line a file
# system and way:
#   points   stop points (system calls from the first getdents64 on)
#   lost     a file's content nowhere any more
#   doubled  a content under two names in the folder
#   replaced the other program's file gone or overwritten
#   hidden   a content only in a side folder, and the next run silent of it
#   twice    a rename in the records of both runs
#   untold   a rename made, in no record
#   debris   a side folder left after the next run
#   silent   the next run exits 0 while a side folder is left
# Needs root (loop devices, FUSE) and a ptrace runner KILLAT that is run as
#   KILLAT K [J 'sh command'] -- command...
# (SIGKILL at the K-th system call counted from the first getdents64).
#   bench/stop_sweep.sh KILLAT CLI [KIND...]     kinds: fat exfat ntfs bindfs gvfs
# MODES and OTHERS narrow it, e.g. MODES=undo OTHERS=old-again.
set -uo pipefail
killat=$1 cli=$2
shift 2
kinds=("$@")
[[ ${#kinds[@]} -gt 0 ]] || kinds=(fat exfat ntfs bindfs)
source "$(dirname "$0")/mounts.sh"

# Content of every regular file under $1, one "path<TAB>content" a line.
contents() {
  local f
  while IFS= read -r -d '' f; do printf '%s\t%s\n' "${f#"$1"/}" "$(cat "$f" 2>/dev/null)"; done < <(find "$1" -type f -print0 2>/dev/null)
}

sweep() {  # kind mode(pass|undo) other
  local kind=$1 mode=$2 other=$3 k=0 points=0 lost=0 doubled=0 replaced=0 hidden=0 twice=0 untold=0 debris=0 silent=0
  local src=x\ \(1\).dat dst=x\ \(001\).dat
  [[ $mode == undo ]] && { src=x\ \(001\).dat; dst=x\ \(1\).dat; }
  for ((k = 1; ; k++)); do
    local d=$mnt/d$k b=$mnt/b$k
    rm -rf "$d" "$b"; mkdir -p "$d" "$b"
    printf one >"$d/x (1).dat"; printf two >"$d/y (1).dat"
    local undo=()
    if [[ $mode == undo ]]; then
      "$cli" -0 -d 3 "$d" >"$work/rec0" 2>/dev/null
      undo=(--undo "$work/rec0")
    else
      undo=(-d 3 "$d")
    fi
    "$killat" "$k" -- "$cli" -0 "${undo[@]}" >"$work/rec1" 2>"$work/err1"
    grep -q 'killat: killed' "$work/err1" || break
    points=$((points + 1))
    local acted=0
    case $other in
      old-again) [[ -e $d/$src ]] || { printf other >"$d/$src"; acted=1; } ;;
      empty-at-new) [[ -e $d/$dst ]] || { : >"$d/$dst"; acted=1; } ;;
      link-side) for f in "$d"/.nullvor-*/*; do [[ -f $f ]] && ln "$f" "$b/" 2>/dev/null; done ;;
    esac
    if [[ $mode == undo ]]; then "$cli" -0 --undo "$work/rec0" >"$work/rec2" 2>"$work/out2"
    else "$cli" -0 -d 3 "$d" >"$work/rec2" 2>"$work/out2"; fi
    local rc=$?
    local all; all=$(contents "$d")
    for c in one two; do
      local n; n=$(printf '%s\n' "$all" | grep -c -P "\t$c\$")
      [[ $n -eq 0 ]] && lost=$((lost + 1))
      [[ $n -gt 1 ]] && doubled=$((doubled + 1))
      local outside; outside=$(printf '%s\n' "$all" | grep -P "\t$c\$" | grep -vc '^\.nullvor-')
      [[ $n -gt 0 && $outside -eq 0 ]] && ! grep -q '\.nullvor-' "$work/out2" && hidden=$((hidden + 1))
    done
    if [[ $other == old-again && $acted == 1 ]] && ! printf '%s\n' "$all" | grep -q -P "\tother\$"; then replaced=$((replaced + 1)); fi
    if [[ $other == empty-at-new && $acted == 1 ]] && ! printf '%s\n' "$all" | grep -v '^\.nullvor-' | grep -q -P "^[^\t]*\t\$"; then
      replaced=$((replaced + 1)); fi
    # Records: old path, new path, reason, each ended by NUL; renames have no reason.
    local pairs; pairs=$(cat "$work/rec1" "$work/rec2" | tr '\0' '\n' | paste - - - | grep -P '\t$')
    [[ -n $(printf '%s\n' "$pairs" | grep . | sort | uniq -d) ]] && twice=$((twice + 1))
    if printf '%s\n' "$all" | grep -q -P "^\Q$dst\E\tone\$" && ! printf '%s\n' "$pairs" | grep -q -F "$dst"; then
      untold=$((untold + 1)); fi
    if compgen -G "$d/.nullvor-*" >/dev/null; then
      debris=$((debris + 1))
      [[ $rc -eq 0 ]] && silent=$((silent + 1))
    fi
    rm -rf "$d" "$b"
  done
  printf '%-7s %-5s %-13s points %3d  lost %d  doubled %d  replaced %d  hidden %d  twice %d  untold %d  debris %d  silent %d\n' \
    "$kind" "$mode" "$other" "$points" "$lost" "$doubled" "$replaced" "$hidden" "$twice" "$untold" "$debris" "$silent"
}

# A fresh file system for each sweep: fusefat stops making entries in a
# folder where many have come and gone.
for kind in "${kinds[@]}"; do
  for mode in ${MODES:-pass undo}; do
    for other in ${OTHERS:-nothing old-again empty-at-new link-side}; do
      mount_kind "$kind" >/dev/null 2>&1 || { echo "$kind: cannot mount here"; continue 3; }
      sweep "$kind" "$mode" "$other"
      unmount
      rm -rf "$work/source"
    done
  done
done

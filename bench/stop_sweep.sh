#!/usr/bin/env bash
# A pass, and an undo, of nullvor-cli stopped dead (SIGKILL) at each of its
# system calls in turn, each stop followed by another program acting, then
# the next run, as a person would meet it. Counts what went wrong; prints one
# line a file system, run, act and scenario:
#   points   stop points (system calls from the first getdents64 on)
#   lost     a file's content nowhere any more
#   doubled  a content under two names in the folder
#   replaced the other program's file gone or overwritten
#   hidden   a content only in a side folder, and the next run silent of that folder
#   twice    a rename in the records of both runs
#   untold   a rename made, in no record
#   named    side folders left after the next run that it names
#   silent   side folders left after the next run that it passes over
#   obeyed   files of the user's that a forged side folder had renamed
# The other program's acts (OTHERS): nothing; old-again, the old name made
# again; empty-at-new, an empty file at the new name; link-side, a hard link
# to what waits in a side folder (as cp -al does); damage-owner, every owner
# file in a side folder cut to nothing.
# Scenarios (SCENARIOS): plain; no-boot, the stopped run reads no boot id
# (a sandbox without /proc); root-in-user, root's run stopped in a folder of
# nobody's, whose next run is nobody's; forged, a side folder forged
# beforehand by nobody in a shared folder (1777), with marks that would
# rename the user's files and a placeholder holding its token. Those two
# need a file system that keeps owners (bindfs, tmpfs, ext4 here).
# KEEP_FAULTS=DIR keeps, for each stop point that lost, doubled, replaced,
# hid or told twice, what the folder held and what both runs said.
# Needs root (loop devices, FUSE) and a ptrace runner KILLAT that is run as
#   KILLAT K -- command...
# (SIGKILL at the K-th system call counted from the first getdents64).
#   bench/stop_sweep.sh KILLAT CLI [KIND...]
#   kinds: fat exfat ntfs bindfs sshfs gvfs tmpfs ext4 (default: the first four)
# MODES, OTHERS and SCENARIOS narrow it, e.g. MODES=undo OTHERS=old-again.
set -uo pipefail
killat=$1 cli=$2
shift 2
kinds=("$@")
[[ ${#kinds[@]} -gt 0 ]] || kinds=(fat exfat ntfs bindfs)
source "$(dirname "$0")/mounts.sh"
chmod 755 "$work"
nobody=(setpriv --reuid=65534 --regid=65534 --clear-groups)
# Where nobody's runs write what they tell.
mkdir -p "$work/out" && chmod 1777 "$work/out"
: >"$work/no-boot-id"

# Content of every regular file under $1, one "path<TAB>content" a line.
contents() {
  local f
  while IFS= read -r -d '' f; do printf '%s\t%s\n' "${f#"$1"/}" "$(cat "$f" 2>/dev/null)"; done < <(find "$1" -type f -print0 2>/dev/null)
}

# A side folder as nobody forges it in $1: this machine's ids, a token, a
# mark that renames "$2" to "$3", and the placeholder at "$3".
forge() {
  local d=$1 src=$2 dst=$3 side=$4 at=$5 count=$6
  local token=beefbeefbeefbeef dev
  dev=$(stat -c '%Hd:%Ld' "$d")
  "${nobody[@]}" sh -c '
    mkdir -p "$1/$2/$2/P$3.$4/$5" &&
    printf "nullvor side folder\nmachine %s\nboot %s\npidns %s\npid 4000000\nstart 0\ndev %s\ntoken %s\n" \
      "$(cat /etc/machine-id)" "$(cat /proc/sys/kernel/random/boot_id)" "$(readlink /proc/self/ns/pid)" "$6" "$7" \
      >"$1/$2/$2/owner" &&
    printf "nullvor placeholder %s\n" "$7" >"$1/$5"' sh "$d" "$side" "$at" "$count" "$dst" "$dev" "$token"
  : "$src"
}

sweep() {  # kind mode(pass|undo) other scenario
  local kind=$1 mode=$2 other=$3 scenario=$4 k=0 points=0 lost=0 doubled=0 replaced=0 hidden=0 twice=0 untold=0
  local named=0 silent=0 obeyed=0 faults=0
  local src=x\ \(1\).dat dst=x\ \(001\).dat
  [[ $mode == undo ]] && { src=x\ \(001\).dat; dst=x\ \(1\).dat; }
  local next=() stopped=()
  [[ $scenario == root-in-user ]] && next=("${nobody[@]}")
  [[ $scenario == no-boot ]] && stopped=(unshare -m sh -c 'mount --bind "$0" /proc/sys/kernel/random/boot_id && exec "$@"' "$work/no-boot-id")
  for ((k = 1; ; k++)); do
    local d=$mnt/d$k b=$mnt/b$k
    rm -rf "$d" "$b"; mkdir -p "$d" "$b"
    printf one >"$d/x (1).dat"; printf two >"$d/y (1).dat"
    case $scenario in
      root-in-user) chown -R 65534:65534 "$d" ;;
      forged)
        chmod 1777 "$d"
        forge "$d" "x (1).dat" "old-x (1).dat" .nullvor-beef 0 4
        forge "$d" "y (1).dat" ".y (1).dat" .nullvor-bee0 0 1 ;;
    esac
    local run=()
    if [[ $mode == undo ]]; then
      "$cli" -0 -d 3 "$d" >"$work/rec0" 2>/dev/null
      chmod 644 "$work/rec0"
      run=(--undo "$work/rec0")
    else
      run=(-d 3 "$d")
    fi
    "$killat" "$k" -- "${stopped[@]}" "$cli" -0 "${run[@]}" >"$work/rec1" 2>"$work/err1"
    grep -q 'killat: killed' "$work/err1" || break
    points=$((points + 1))
    local acted=0
    case $other in
      # Only a file the other program did make can be replaced.
      old-again) [[ -e $d/$src ]] || { printf other >"$d/$src" && acted=1; } ;;
      empty-at-new) [[ -e $d/$dst ]] || { : >"$d/$dst" && acted=1; } ;;
      link-side) for f in "$d"/.nullvor-*/*; do [[ -f $f ]] && ln "$f" "$b/" 2>/dev/null; done ;;
      damage-owner) for f in "$d"/.nullvor-*/.nullvor-*/owner; do [[ -f $f ]] && : >"$f"; done ;;
    esac
    "${next[@]}" "$cli" -0 "${run[@]}" >"$work/out/rec2" 2>"$work/out/err2"
    local all; all=$(contents "$d")
    for c in one two; do
      local n; n=$(printf '%s\n' "$all" | grep -c -P "\t$c\$")
      [[ $n -eq 0 ]] && lost=$((lost + 1))
      local outside; outside=$(printf '%s\n' "$all" | grep -P "\t$c\$" | grep -vc '^\.nullvor-')
      [[ $outside -gt 1 ]] && doubled=$((doubled + 1))
      if [[ $n -gt 0 && $outside -eq 0 ]]; then
        local place; place=$(printf '%s\n' "$all" | grep -P "\t$c\$" | head -n1 | cut -d/ -f1)
        grep -q -F "$place" "$work/out/err2" || hidden=$((hidden + 1))
      fi
      [[ $scenario == forged ]] && printf '%s\n' "$all" | grep -P "\t$c\$" | grep -v '^\.nullvor-' |
        grep -q -P '^(old-|\.)' && obeyed=$((obeyed + 1))
    done
    if [[ $other == old-again && $acted == 1 ]] && ! printf '%s\n' "$all" | grep -q -P "\tother\$"; then replaced=$((replaced + 1)); fi
    if [[ $other == empty-at-new && $acted == 1 ]] && ! printf '%s\n' "$all" | grep -v '^\.nullvor-' | grep -q -P "^[^\t]*\t\$"; then
      replaced=$((replaced + 1)); fi
    # Records: old path, new path, reason, each ended by NUL; renames have no reason.
    local pairs; pairs=$(cat "$work/rec1" "$work/out/rec2" | tr '\0' '\n' | paste - - - | grep -P '\t$')
    [[ -n $(printf '%s\n' "$pairs" | grep . | sort | uniq -d) ]] && twice=$((twice + 1))
    if printf '%s\n' "$all" | grep -q -P "^\Q$dst\E\tone\$" && ! printf '%s\n' "$pairs" | grep -q -F "$dst"; then
      untold=$((untold + 1)); fi
    if [[ -n ${KEEP_FAULTS:-} && $((lost + doubled + replaced + hidden + twice)) -gt ${faults:-0} ]]; then
      mkdir -p "$KEEP_FAULTS"
      { echo "$kind $mode $other $scenario at $k"; printf '%s\n' "$all"; cat "$work/err1" "$work/out/err2"; } \
        >"$KEEP_FAULTS/$kind-$mode-$other-$scenario-$k.txt"
    fi
    faults=$((lost + doubled + replaced + hidden + twice))
    local side
    for side in "$d"/.nullvor-*; do
      [[ -d $side ]] || continue
      if grep -q -F -e "${side##*/}" -e "abgebrochener Lauf" "$work/out/err2"; then named=$((named + 1)); else silent=$((silent + 1)); fi
    done
    rm -rf "$d" "$b"
  done
  printf '%-7s %-5s %-13s %-13s points %3d  lost %d  doubled %d  replaced %d  hidden %d  twice %d  untold %d  named %d  silent %d  obeyed %d\n' \
    "$kind" "$mode" "$other" "$scenario" "$points" "$lost" "$doubled" "$replaced" "$hidden" "$twice" "$untold" \
    "$named" "$silent" "$obeyed"
}

# A fresh file system for each sweep: fusefat stops making entries in a
# folder where many have come and gone.
for kind in "${kinds[@]}"; do
  for scenario in ${SCENARIOS:-plain}; do
    for mode in ${MODES:-pass undo}; do
      for other in ${OTHERS:-nothing old-again empty-at-new link-side damage-owner}; do
        mount_kind "$kind" >/dev/null 2>&1 || { echo "$kind: cannot mount here"; continue 4; }
        chmod 755 "$mnt"
        sweep "$kind" "$mode" "$other" "$scenario"
        unmount
        rm -rf "$work/source"
      done
    done
  done
done

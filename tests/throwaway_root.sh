#!/usr/bin/env bash
# Runs a command on this machine as it is, but with /usr, /etc and /var as
# overlays in a mount namespace of its own: whatever the command installs,
# removes or records there, dpkg's database included, is written to a
# tmpfs that goes with the namespace when the command ends. The machine's
# own files there are only ever read. As root.
#   throwaway_root.sh COMMAND [ARG...]
set -euo pipefail
if [[ "${1:-}" != --inside ]]; then
  # The mount point is made out here, where it can be removed afterwards.
  root=$(mktemp -d)
  trap 'rmdir "$root"' EXIT
  unshare --mount --propagation private -- bash "$0" --inside "$root" "$@"
  exit
fi
root=$2
shift 2
mount -t tmpfs -o mode=0700 throwaway-root "$root"
for dir in usr etc var; do
  mkdir "$root/$dir" "$root/$dir.work"
  mount -t overlay throwaway-root -o "lowerdir=/$dir,upperdir=$root/$dir,workdir=$root/$dir.work" "/$dir"
done
exec "$@"

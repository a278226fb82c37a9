# Sourced by the benches: a work folder "$work" in /var/tmp, removed on
# exit, and in it a fresh file system of one kind at "$mnt", and its
# unmounting. Needs root (loop devices, FUSE).
#   mount_kind fat|exfat|ntfs|bindfs|sshfs|gvfs|tmpfs|ext4     unmount
# sshfs is a private sshd on loopback, mounted through sshfs; gvfs is
# GNOME's view of such an SFTP share (gvfsd in a D-Bus session of its
# own), and "$mnt" is then the share's folder in it. The FUSE mounts
# other users may enter too (allow_other), for runs as another user.
work=$(mktemp -d /var/tmp/nullvor-bench-XXXXXX)
mnt=$work/mnt
mkdir -p "$mnt"
trap 'unmount; rm -rf "$work"' EXIT
# A private sshd on loopback for the user running, its keys in "$work".
ssh_server() {
  mkdir -p "$work/source" && (
    cd "$work" && rm -f host host.pub user user.pub && ssh-keygen -q -t ed25519 -N '' -f host &&
      ssh-keygen -q -t ed25519 -N '' -f user && cp user.pub keys && mkdir -p /run/sshd &&
      printf '%s\n' "ListenAddress 127.0.0.1" "HostKey $work/host" "AuthorizedKeysFile $work/keys" \
        "PidFile $work/sshd.pid" "PasswordAuthentication no" "PermitRootLogin prohibit-password" "StrictModes no" \
        "UsePAM no" "Subsystem sftp internal-sftp" >sshd_config &&
      for p in $(shuf -i 20000-60000 -n 8); do /usr/sbin/sshd -f "$work/sshd_config" -p "$p" && echo "$p" >port && break; done
  )
}
mount_gvfs() {
  mkdir -p "$work/source" "$work/run" "$work/home" && chmod 700 "$work/run" && ssh_server && (
    cd "$work" && eval "$(ssh-agent -s -a "$work/agent.sock")" >/dev/null && echo "$SSH_AGENT_PID" >agent.pid && ssh-add -q user 2>/dev/null &&
      export XDG_RUNTIME_DIR=$work/run HOME=$work/home GIO_USE_VOLUME_MONITOR=unix DBUS_SESSION_BUS_ADDRESS=unix:path=$work/bus &&
      dbus-daemon --session --fork --address="$DBUS_SESSION_BUS_ADDRESS" --print-pid=3 3>bus.pid >/dev/null 2>&1 &&
      timeout 60 gio mount "sftp://$(id -un)@127.0.0.1:$(cat port)/" </dev/null >/dev/null 2>&1
  ) || return 1
  mnt="$work/run/gvfs/sftp:host=127.0.0.1,port=$(cat "$work/port"),user=$(id -un)$work/source"
  for _ in $(seq 100); do [[ -d $mnt ]] && return 0; sleep 0.1; done
  return 1
}
mount_kind() {
  rm -f "$work/fs.img"
  case $1 in
    fat) truncate -s 64M "$work/fs.img" && mkfs.vfat "$work/fs.img" >/dev/null && fusefat -o rw+ "$work/fs.img" "$mnt" ;;
    exfat) truncate -s 64M "$work/fs.img" && mkfs.exfat "$work/fs.img" >/dev/null &&
      losetup -f --show "$work/fs.img" >"$work/loop" && mount.exfat-fuse "$(cat "$work/loop")" "$mnt" 2>/dev/null ;;
    ntfs) truncate -s 64M "$work/fs.img" && mkntfs -F -Q "$work/fs.img" >/dev/null 2>&1 && ntfs-3g "$work/fs.img" "$mnt" ;;
    bindfs) mkdir -p "$work/source" && bindfs -o allow_other "$work/source" "$mnt" ;;
    sshfs) ssh_server && sshfs -p "$(cat "$work/port")" -o "IdentityFile=$work/user",BatchMode=yes,allow_other \
      -o StrictHostKeyChecking=no,UserKnownHostsFile=/dev/null "$(id -un)@127.0.0.1:$work/source" "$mnt" ;;
    gvfs) mount_gvfs ;;
    tmpfs) mount -t tmpfs -o size=64M nullvor-bench "$mnt" ;;
    ext4) truncate -s 64M "$work/fs.img" && mkfs.ext4 -q -F "$work/fs.img" >/dev/null 2>&1 && mount -o loop "$work/fs.img" "$mnt" ;;
    *) return 1 ;;
  esac
}
unmount() {
  if [[ -d $work/run ]]; then
    fusermount -u "$work/run/gvfs" 2>/dev/null
    local f
    for f in bus.pid agent.pid sshd.pid; do [[ -s $work/$f ]] && kill -- -"$(cat "$work/$f")" 2>/dev/null; done
    sleep 0.5
    rm -rf "$work/run" "$work/home" "$work"/*.pid
    mnt=$work/mnt
  fi
  umount "$mnt" 2>/dev/null || fusermount -u "$mnt" 2>/dev/null
  [[ -s $work/sshd.pid ]] && kill "$(cat "$work/sshd.pid")" 2>/dev/null && rm -f "$work/sshd.pid"
  [[ -s $work/loop ]] && losetup -d "$(cat "$work/loop")"
  rm -rf "$work/loop" "$work/source"
}

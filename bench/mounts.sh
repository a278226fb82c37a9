# Sourced by the benches: a work folder "$work" in /var/tmp, removed on
# exit, and in it a fresh file system of one kind at "$mnt", and its
# unmounting. Needs root (loop devices, FUSE).
#   mount_kind fat|exfat|ntfs|bindfs     unmount
work=$(mktemp -d /var/tmp/nullvor-bench-XXXXXX)
mnt=$work/mnt
mkdir -p "$mnt"
trap 'unmount; rm -rf "$work"' EXIT
mount_kind() {
  rm -f "$work/fs.img"
  case $1 in
    fat) truncate -s 64M "$work/fs.img" && mkfs.vfat "$work/fs.img" >/dev/null && fusefat -o rw+ "$work/fs.img" "$mnt" ;;
    exfat) truncate -s 64M "$work/fs.img" && mkfs.exfat "$work/fs.img" >/dev/null &&
      losetup -f --show "$work/fs.img" >"$work/loop" && mount.exfat-fuse "$(cat "$work/loop")" "$mnt" 2>/dev/null ;;
    ntfs) truncate -s 64M "$work/fs.img" && mkntfs -F -Q "$work/fs.img" >/dev/null 2>&1 && ntfs-3g "$work/fs.img" "$mnt" ;;
    bindfs) mkdir -p "$work/source" && bindfs "$work/source" "$mnt" ;;
    *) return 1 ;;
  esac
}
unmount() {
  umount "$mnt" 2>/dev/null || fusermount -u "$mnt" 2>/dev/null
  [[ -s $work/loop ]] && losetup -d "$(cat "$work/loop")"
  rm -rf "$work/loop" "$work/source"
}

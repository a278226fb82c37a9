#!/usr/bin/env bash
# Installs the Debian packages Nullvor needs that are missing.
#   setup.sh          what building, running and packaging need
#   setup.sh --test   also what the tests, the layout check and the benchmarks need
set -euo pipefail

packages=(cmake ninja-build g++ pkg-config qt6-base-dev qt6-base-dev-tools qt6-translations-l10n dpkg-dev file)
if [[ "${1:-}" == "--test" ]]; then
  packages+=(libgtest-dev libgmock-dev libbenchmark-dev xvfb metacity wmctrl x11-utils x11-xserver-utils xdotool
    fusefat dosfstools exfat-fuse exfatprogs ntfs-3g bindfs sshfs openssh-server openssh-client gvfs-fuse gvfs-backends
    libglib2.0-bin dbus-daemon e2fsprogs mount util-linux faketime
    libxml2-utils python3 strace procps lintian appstream desktop-file-utils man-db bash-completion zsh fish unzip
    g++-mingw-w64-x86-64 wine64 qt6-wayland weston mandoc clang-format clang-tidy)
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

echo "Installing: ${missing[*]}"
sudo=()
[[ $(id -u) -eq 0 ]] || sudo=(sudo)
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -q
"${sudo[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"

#!/usr/bin/env bash
# Installs the Debian 12 packages Tolvane needs (only the missing ones), then
# configures it in ./build and builds the targets named, or everything:
#   scripts/setup.sh [TARGET...]
# Used by ./run (the program alone) and ./test (everything).
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
  cmake g++ ninja-build pkgconf
  qt6-base-dev libqt6sql6-sqlite qt6-image-formats-plugins libsqlite3-dev
  qtkeychain-qt6-dev gnome-keyring dbus dbus-x11 libgtest-dev zlib1g-dev libdeflate-dev
  xvfb xauth fonts-dejavu-core openssl par2
  dpkg-dev file desktop-file-utils appstream mmdebstrap
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done

if ((${#missing[@]})); then
  apt_cmd=(apt-get -o DPkg::Lock::Timeout=600 install -y --no-install-recommends "${missing[@]}")
  if [ "$(id -u)" -eq 0 ]; then
    sudo_cmd=()
  elif command -v sudo >/dev/null; then
    sudo_cmd=(sudo)
  else
    echo "Tolvane needs these Debian packages. Please run as root:" >&2
    echo "  apt-get update && ${apt_cmd[*]}" >&2
    exit 1
  fi
  echo "Installing: ${missing[*]}"
  "${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 update -qq
  "${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive "${apt_cmd[@]}"
fi

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
targets=()
for t in "$@"; do targets+=(--target "$t"); done
cmake --build build --parallel "$(nproc)" "${targets[@]}"

#!/usr/bin/env bash
# Runs the keyring test program ($1) against a real Secret Service: a private
# session bus and a fresh, unlocked gnome-keyring in a temporary home. Without
# a display or a bus of its own the keyring could ask for a password in a
# dialog nobody sees, so DISPLAY is unset and every step has a time-out.
set -euo pipefail
test_program=$1
here=$(cd "$(dirname "$0")" && pwd)

home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
mkdir -p "$home/config" "$home/data" "$home/cache" "$home/runtime"
chmod 700 "$home/runtime"

env -u DISPLAY -u WAYLAND_DISPLAY -u DBUS_SESSION_BUS_ADDRESS \
  HOME="$home" XDG_CONFIG_HOME="$home/config" XDG_DATA_HOME="$home/data" \
  XDG_CACHE_HOME="$home/cache" XDG_RUNTIME_DIR="$home/runtime" QT_QPA_PLATFORM=offscreen \
  timeout --kill-after=5 90 dbus-run-session -- "$here/in-session.sh" "$test_program"

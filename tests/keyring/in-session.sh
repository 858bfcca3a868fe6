#!/usr/bin/env bash
# Inside the private session bus: starts the keyring, runs the test, stops the keyring.
set -euo pipefail
test_program=$1

printf '%s' 'keyring-test-password' \
  | gnome-keyring-daemon --foreground --unlock --components=secrets >/dev/null &
daemon=$!
export TOLVANE_TEST_KEYRING_PID=$daemon  # lets a test hold the keyring back, as its unlock prompt does
trap 'kill "$daemon" 2>/dev/null || true; wait "$daemon" 2>/dev/null || true' EXIT

# The Secret Service is there once its name is owned on the bus.
for _ in $(seq 50); do
  if dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
       org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null | grep -q 'boolean true'; then
    exec_status=0
    timeout --kill-after=5 60 "$test_program" || exec_status=$?
    exit "$exec_status"
  fi
  sleep 0.1
done
echo "gnome-keyring-daemon did not offer the Secret Service within 5 s" >&2
exit 1

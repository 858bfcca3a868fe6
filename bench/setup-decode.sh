#!/usr/bin/env bash
# Installs the two general uudecoders the decode benchmark compares with:
# sharutils' uudecode and uudeview. Does nothing when both are there.
set -euo pipefail
if command -v uudecode >/dev/null && command -v uudeview >/dev/null; then
    exit 0
fi
if [ "$(id -u)" != 0 ]; then
    echo "setup-decode.sh: uudecode or uudeview is missing; run me as root to install them" >&2
    exit 1
fi
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq --no-install-recommends sharutils uudeview >/dev/null
command -v uudecode >/dev/null && command -v uudeview >/dev/null

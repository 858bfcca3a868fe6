#!/usr/bin/env bash
# Builds the Debian package from a build folder and checks it:
#   packaging/check-deb.sh BUILD_DIR
# Offline (always): its dependencies, its files, an install with dpkg into an
# empty root, tolvane-batch --version run from that root, and the desktop entry
# and AppStream metainfo validated as installed.
# With TOLVANE_DEB_CHROOT=1 (needs mmdebstrap and the Debian mirror): a fresh
# Debian 12 root is made, `apt install ./tolvane_*.deb` pulls the dependencies
# in it, and tolvane-batch --version runs inside it.
set -euo pipefail
build=$(cd "${1:?usage: $0 BUILD_DIR}" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "check-deb: $*" >&2; exit 1; }

cpack -G DEB -B "$work/out" --config "$build/CPackConfig.cmake" >"$work/cpack.log" 2>&1 \
  || { cat "$work/cpack.log" >&2; fail "cpack failed"; }
debs=("$work"/out/tolvane_*.deb)
[ -f "${debs[0]}" ] || fail "cpack made no tolvane_*.deb"
deb=${debs[0]}
echo "package: $(basename "$deb")"

depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
for need in libqt6core6 libqt6widgets6 libqt6network6 libqt6sql6 libqt6sql6-sqlite qt6-qpa-plugins \
            libqt6dbus6 libqt6keychain1 libsqlite3-0 libdeflate0; do
  grep -Eq "(^|, )$need( |,|$)" <<<"$depends" || fail "Depends lacks $need"
done

dpkg-deb -c "$deb" | awk '{print $6}' | sed 's|^\./|/|' >"$work/files"
for path in /usr/bin/tolvane /usr/bin/tolvane-batch /usr/share/man/man1/tolvane-batch.1.gz \
            /usr/share/applications/tolvane.desktop /usr/share/metainfo/org.example.tolvane.metainfo.xml \
            /usr/share/icons/hicolor/scalable/apps/tolvane.svg /usr/lib/systemd/user/tolvane-batch.service \
            /usr/lib/systemd/user/tolvane-batch.timer; do
  grep -qx "$path" "$work/files" || fail "the package lacks $path"
done
for size in 16 32 48 64 128 256; do
  grep -qx "/usr/share/icons/hicolor/${size}x${size}/apps/tolvane.png" "$work/files" \
    || fail "the package lacks the ${size}x${size} icon"
done

root=$work/root
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates"
touch "$root/var/lib/dpkg/status"
dpkg --root="$root" --force-depends --force-script-chrootless -i "$deb" >"$work/dpkg.log" 2>&1 \
  || { cat "$work/dpkg.log" >&2; fail "dpkg could not install the package into an empty root"; }
dpkg --root="$root" -s tolvane | grep -qx 'Status: install ok installed' || fail "dpkg does not list tolvane as installed"

version=$("$root/usr/bin/tolvane-batch" --version) || fail "tolvane-batch --version failed"
[ "$version" = "tolvane-batch 1.0" ] || fail "tolvane-batch --version said: $version"
echo "installed tolvane-batch --version: $version"
zcat "$root/usr/share/man/man1/tolvane-batch.1.gz" | grep -q -- '\\-\\-filter FILE' \
  || fail "the manual page does not describe --filter"
grep -qx "ExecStart=tolvane-batch" "$root/usr/lib/systemd/user/tolvane-batch.service" \
  || fail "the service does not start tolvane-batch"

desktop-file-validate "$root/usr/share/applications/tolvane.desktop" || fail "desktop-file-validate failed"
appstreamcli validate --no-net "$root/usr/share/metainfo/org.example.tolvane.metainfo.xml" \
  || fail "appstreamcli validate failed"

if [ "${TOLVANE_DEB_CHROOT:-0}" = 1 ]; then
  # Inside mmdebstrap's hooks the root still has its package lists and mounts.
  chroot=$work/debian12
  name=$(basename "$deb")
  mmdebstrap --variant=apt bookworm "$chroot" \
    --customize-hook="copy-in $deb /tmp" \
    --customize-hook="chroot \"\$1\" env DEBIAN_FRONTEND=noninteractive apt-get install -y /tmp/$name" \
    --customize-hook="chroot \"\$1\" tolvane-batch --version >$work/version" \
    >"$work/mmdebstrap.log" 2>&1 \
    || { tail -n 30 "$work/mmdebstrap.log" >&2; fail "apt could not install the package in a fresh Debian 12 root"; }
  version=$(cat "$work/version")
  [ "$version" = "tolvane-batch 1.0" ] || fail "tolvane-batch --version in the Debian 12 root said: $version"
  grep -E '^(Setting up|Unpacking) ' "$work/mmdebstrap.log" | grep -c 'Setting up' | sed 's/^/packages set up in the Debian 12 root: /'
  echo "Debian 12 root: apt installed $name with its dependencies; tolvane-batch --version: $version"
fi
echo "check-deb: the package is sound"

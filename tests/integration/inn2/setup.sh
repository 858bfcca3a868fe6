#!/usr/bin/env bash
# Installs (when missing) and configures the Debian inn2 news server for Tolvane's
# integration tests and benchmarks: innd on 127.0.0.1:11919 (open, posting allowed)
# and the files for an AUTHINFO-only nnrpd on 127.0.0.1:11920 and the TLS readers on
# 11921-11923 (started by start.sh).
# Idempotent: a second run changes nothing. Starts nothing.
set -euo pipefail
. "$(dirname "$0")/lib.sh"
inn2_need_root "$@"
inn2_lock

export DEBIAN_FRONTEND=noninteractive
APT_INSTALL=(apt-get -o DPkg::Lock::Timeout=600 install -y -q --no-install-recommends
             -o Dpkg::Options::=--force-confdef -o Dpkg::Options::=--force-confold)

# Runs an apt/dpkg command, waiting (up to 10 min) while another one holds the locks.
with_dpkg_lock() {
    local deadline=$((SECONDS + 600)) out rc
    while :; do
        set +e
        out=$("$@" 2>&1); rc=$?
        set -e
        printf '%s\n' "$out" | grep -vE '^(Reading|Building|Selecting|Preparing|Unpacking|\(Reading)' || true
        [ $rc -eq 0 ] && return 0
        if printf '%s' "$out" | grep -qiE 'could not get lock|is locked by another|lock-frontend|dpkg frontend lock' \
           && [ $SECONDS -lt $deadline ]; then
            inn2_log "package system busy (another apt/dpkg is running): waiting"
            sleep 5; continue
        fi
        return $rc
    done
}

pkg_ok() { [ "$(dpkg-query -W -f='${db:Status-Abbrev}' "$1" 2>/dev/null)" = "ii " ]; }

changed=()
install_file() { # src dst mode group
    local src=$1 dst=$2 mode=${3:-644} group=${4:-root}
    if [ -f "$dst" ] && cmp -s "$src" "$dst"; then
        chmod "$mode" "$dst"; chgrp "$group" "$dst"; return 0
    fi
    install -D -m "$mode" -o root -g "$group" "$src" "$dst"
    changed+=("$dst")
}

# 1. inn.conf first: the postinst fails without a dotted domain, and force-confold keeps it.
install_file "$INN2_CONF_SRC/inn.conf" "$NEWSETC/inn.conf" 644 root

# 2. Packages.
need=()
for p in inn2 openssl netcat-openbsd perl par2; do pkg_ok "$p" || need+=("$p"); done
if [ ${#need[@]} -gt 0 ]; then
    inn2_log "installing: ${need[*]}"
    if ! apt-cache policy inn2 2>/dev/null | awk '/Candidate:/ {print $2}' | grep -qv '(none)'; then
        with_dpkg_lock apt-get -q update
    fi
    # Keep maintainer scripts from starting innd, the MTA and cron.
    own_policy=0
    if [ ! -e /usr/sbin/policy-rc.d ]; then
        printf '#!/bin/sh\n# temporary, from Tolvane tests/integration/inn2/setup.sh\nexit 101\n' > /usr/sbin/policy-rc.d
        chmod 755 /usr/sbin/policy-rc.d
        own_policy=1
        trap 'rm -f /usr/sbin/policy-rc.d' EXIT
    fi
    # A half-configured inn2 (e.g. an earlier install without our inn.conf) is finished first.
    case "$(dpkg-query -W -f='${db:Status-Abbrev}' inn2 2>/dev/null || true)" in
        iF*|iU*|iH*) with_dpkg_lock dpkg --force-confold --configure -a ;;
    esac
    if ! with_dpkg_lock "${APT_INSTALL[@]}" "${need[@]}"; then
        inn2_log "install failed; finishing any half-configured package, updating the lists, retrying once"
        with_dpkg_lock dpkg --force-confold --configure -a || true
        with_dpkg_lock apt-get -q update || true
        with_dpkg_lock "${APT_INSTALL[@]}" "${need[@]}" || inn2_die "apt-get install ${need[*]} failed"
    fi
    if [ $own_policy -eq 1 ]; then rm -f /usr/sbin/policy-rc.d; trap - EXIT; fi
    for p in "${need[@]}"; do pkg_ok "$p" || inn2_die "package $p is not installed correctly"; done
fi
[ -x "$NEWSBIN/innd" ] && [ -x "$NEWSBIN/nnrpd" ] || inn2_die "inn2 binaries missing in $NEWSBIN"
# The package never overwrites our inn.conf (confold), but make sure it is still ours.
install_file "$INN2_CONF_SRC/inn.conf" "$NEWSETC/inn.conf" 644 root

# 3. The rest of our configuration.
install_file "$INN2_CONF_SRC/incoming.conf"     "$NEWSETC/incoming.conf"     640 news
install_file "$INN2_CONF_SRC/readers.conf"      "$NEWSETC/readers.conf"      644 root
install_file "$INN2_CONF_SRC/readers-auth.conf" "$NEWSETC/readers-auth.conf" 644 root
install_file "$INN2_CONF_SRC/expire.ctl"        "$NEWSETC/expire.ctl"        644 root

# 4. Password file for ckpasswd (SHA-256 crypt, readable by group news only).
pw_ok=0
if [ -f "$INN2_PASSWD_FILE" ]; then
    hash=$(awk -F: -v u="$INN2_USER" '$1 == u {print $2}' "$INN2_PASSWD_FILE")
    salt=$(printf '%s' "$hash" | awk -F'$' '{print $3}')
    if [ -n "$salt" ] && [ "$(openssl passwd -5 -salt "$salt" "$INN2_PASS")" = "$hash" ]; then pw_ok=1; fi
fi
if [ $pw_ok -eq 0 ]; then
    printf '%s:%s\n' "$INN2_USER" "$(openssl passwd -5 "$INN2_PASS")" > "$INN2_PASSWD_FILE.new"
    mv "$INN2_PASSWD_FILE.new" "$INN2_PASSWD_FILE"
    changed+=("$INN2_PASSWD_FILE")
fi
chown root:news "$INN2_PASSWD_FILE"; chmod 640 "$INN2_PASSWD_FILE"

# 5. Runtime pieces and state.
inn2_ensure_rundir
install -d -o news -g news -m 775 "$NEWSLOG" "$INN2_STATE"
[ -f "$NEWSDB/.news.daily" ] || install -o news -g news -m 644 /dev/null "$NEWSDB/.news.daily"

# The postinst sizes the history index for 300,000 entries; the benchmarks store ~230,000 and tests add more.
# Rebuild it bigger once, while innd is down (the history file itself is kept).
if [ ! -f "$INN2_STATE/history-sized" ]; then
    if inn2_innd_running; then
        inn2_log "note: innd is running; history index resize postponed to the next setup with innd stopped"
    else
        (cd "$NEWSDB" && as_news "$NEWSBIN/makedbz -i -o -s 2000000") >/dev/null
        touch "$INN2_STATE/history-sized"; chown news:news "$INN2_STATE/history-sized"
        changed+=("history index")
    fi
fi

# 6. TLS for the encrypted readers on 11921-11923 (started by start.sh): a test
# authority and two server certificates, one for 127.0.0.1/localhost and one made
# out to another host name; each is made again when missing, not signed by the
# current authority, or within a day of expiring.
install -d -m 755 -o root -g root "$INN2_TLS_DIR"
tls_fresh() { [ -s "$1" ] && openssl x509 -in "$1" -noout -checkend 86400 >/dev/null 2>&1; }
if ! tls_fresh "$INN2_TLS_DIR/ca.pem" || [ ! -s "$INN2_TLS_DIR/ca.key" ]; then
    openssl req -x509 -newkey rsa:2048 -nodes -days 3650 -subj "/CN=Tolvane Test CA" \
        -keyout "$INN2_TLS_DIR/ca.key" -out "$INN2_TLS_DIR/ca.pem" 2>/dev/null || inn2_die "openssl: test CA"
    changed+=("test CA")
fi
chmod 600 "$INN2_TLS_DIR/ca.key"; chmod 644 "$INN2_TLS_DIR/ca.pem"
server_certificate() { # name common-name subjectAltName
    local name=$1 cn=$2 san=$3 dir=$INN2_TLS_DIR
    if tls_fresh "$dir/$name.pem" && [ -s "$dir/$name.key" ] \
       && openssl verify -CAfile "$dir/ca.pem" "$dir/$name.pem" >/dev/null 2>&1 \
       && [ "$(cat "$dir/$name.san" 2>/dev/null)" = "$san" ]; then
        return 0
    fi
    printf 'subjectAltName=%s\n' "$san" > "$dir/$name.ext"
    openssl req -newkey rsa:2048 -nodes -subj "/CN=$cn" -keyout "$dir/$name.key" -out "$dir/$name.csr" 2>/dev/null \
        && openssl x509 -req -in "$dir/$name.csr" -CA "$dir/ca.pem" -CAkey "$dir/ca.key" -CAcreateserial \
               -days 825 -extfile "$dir/$name.ext" -out "$dir/$name.pem" 2>/dev/null \
        || inn2_die "openssl: certificate $name"
    rm -f "$dir/$name.csr" "$dir/$name.ext"
    printf '%s\n' "$san" > "$dir/$name.san"
    changed+=("certificate $name")
}
server_certificate server 127.0.0.1 "IP:127.0.0.1, DNS:localhost"
server_certificate wronghost "$INN2_WRONG_HOST" "DNS:$INN2_WRONG_HOST"
for name in server wronghost; do
    chown news:news "$INN2_TLS_DIR/$name.key"; chmod 600 "$INN2_TLS_DIR/$name.key"; chmod 644 "$INN2_TLS_DIR/$name.pem"
done
# Each TLS reader reads its own copy of inn.conf (INNCONF) with the TLS files
# added, so the main server's configuration stays as it is.
for name in server wronghost; do
    {
        cat "$NEWSETC/inn.conf"
        printf '\n# TLS of the test readers (tests/integration/inn2/setup.sh)\n'
        printf 'tlscafile:                   %s\n' "$INN2_TLS_DIR/ca.pem"
        printf 'tlscertfile:                 %s\n' "$INN2_TLS_DIR/$name.pem"
        printf 'tlskeyfile:                  %s\n' "$INN2_TLS_DIR/$name.key"
    } > "$INN2_TLS_DIR/inn-$name.conf.new"
    install_file "$INN2_TLS_DIR/inn-$name.conf.new" "$INN2_TLS_DIR/inn-$name.conf" 644 root
    rm -f "$INN2_TLS_DIR/inn-$name.conf.new"
done
# A fingerprint of its own, so that start.sh restarts only the TLS readers when it changes.
cat "$INN2_TLS_DIR"/inn-*.conf "$INN2_TLS_DIR"/*.pem | sha256sum | cut -d' ' -f1 > "$INN2_STATE/tls-config.sha"

# Fingerprint of the configuration, so that start.sh can restart servers running an older one.
cat "$NEWSETC/inn.conf" "$NEWSETC/incoming.conf" "$NEWSETC/readers.conf" \
    "$NEWSETC/readers-auth.conf" "$INN2_PASSWD_FILE" | sha256sum | cut -d' ' -f1 > "$INN2_STATE/config.sha"

if [ ${#changed[@]} -gt 0 ]; then
    inn2_log "configured (changed: ${changed[*]})"
else
    inn2_log "already installed and configured"
fi

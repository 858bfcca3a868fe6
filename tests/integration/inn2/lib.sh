# shellcheck shell=bash
# Shared settings and helpers for Tolvane's INN2 test server scripts.
# Sourced by setup.sh, start.sh, stop.sh, post.sh and bench/inn2/seed.sh (bash only).

INN2_DIR=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
INN2_CONF_SRC="$INN2_DIR/conf"

INN2_HOST=127.0.0.1
INN2_PORT=11919            # innd; every connection is handed to nnrpd, no auth needed
INN2_AUTH_PORT=11920       # standalone nnrpd that requires AUTHINFO
INN2_TLS_PORT=11921        # standalone nnrpd speaking TLS from the first byte (NNTPS)
INN2_STARTTLS_PORT=11922   # standalone nnrpd in clear that offers STARTTLS
INN2_WRONGHOST_PORT=11923  # NNTPS with a certificate made out to another host name
INN2_USER=tolvane          # test-only credentials
INN2_PASS=nntp-test-pass

NEWSBIN=/usr/lib/news/bin
NEWSETC=/etc/news
NEWSDB=/var/lib/news
NEWSRUN=/run/news
NEWSLOG=/var/log/news
INN2_PASSWD_FILE="$NEWSETC/tolvane-passwd"
INN2_AUTH_PIDFILE="$NEWSRUN/nnrpd-$INN2_AUTH_PORT.pid"
INN2_STATE="$NEWSDB/tolvane"     # our own state (config fingerprint, seed markers)
# The test authority, the server certificates and the inn.conf copies of the
# TLS readers. ca.pem is readable by everyone: the tests trust it.
INN2_TLS_DIR="$NEWSETC/tolvane-tls"
INN2_TLS_CA="$INN2_TLS_DIR/ca.pem"
INN2_WRONG_HOST=wrong-host.tolvane.test

inn2_log() { printf 'inn2: %s\n' "$*"; }
inn2_die() { printf 'inn2: ERROR: %s\n' "$*" >&2; exit 1; }

# Re-run the calling script as root: directly when root, through sudo when there is
# one, otherwise explain what to run and fail.
inn2_need_root() {
    [ "$(id -u)" -eq 0 ] && return 0
    if command -v sudo >/dev/null 2>&1; then
        inn2_log "not root: re-running through sudo"
        exec sudo -E bash "$0" "$@"
    fi
    cat >&2 <<EOF
inn2: ERROR: $0 needs root (it installs and configures the system's INN2), and there is no sudo.
Run it as root, or have an administrator run:
  apt-get -o DPkg::Lock::Timeout=600 install -y --no-install-recommends \\
      -o Dpkg::Options::=--force-confdef -o Dpkg::Options::=--force-confold \\
      inn2 openssl netcat-openbsd
after copying $INN2_CONF_SRC/inn.conf to $NEWSETC/inn.conf, then run $0 as root.
EOF
    exit 2
}

as_news() { su -s /bin/sh news -c "$*"; }

# First line a TCP server sends, or nothing (bash /dev/tcp, no extra tools). $1=port
inn2_greeting() {
    local port=$1 line=""
    if { exec 9<>"/dev/tcp/$INN2_HOST/$port"; } 2>/dev/null; then
        IFS= read -r -t 5 line <&9 || true
        printf 'QUIT\r\n' >&9 2>/dev/null || true
        exec 9<&- 9>&-
    fi
    printf '%s' "${line%$'\r'}"
}

# True when the port answers with an NNTP 200/201 greeting. $1=port
inn2_answers() {
    local g
    g=$(inn2_greeting "$1")
    case "$g" in 200*|201*) return 0 ;; esac
    return 1
}

# True when the pid file names a live process whose command is $2.
inn2_pid_alive() {
    local pidfile=$1 comm=$2 pid
    [ -s "$pidfile" ] || return 1
    pid=$(head -n1 "$pidfile" 2>/dev/null | tr -dc 0-9)
    [ -n "$pid" ] && [ -r "/proc/$pid/comm" ] || return 1
    [ "$(cat "/proc/$pid/comm" 2>/dev/null)" = "$comm" ] || return 1
    # A zombie (exited, not yet reaped) is not alive.
    [ "$(awk '{print $3}' "/proc/$pid/stat" 2>/dev/null)" != Z ]
}

inn2_innd_running() { inn2_pid_alive "$NEWSRUN/innd.pid" innd; }

# True when something accepts TCP connections on the port. $1=port
inn2_port_open() {
    if { exec 9<>"/dev/tcp/$INN2_HOST/$1"; } 2>/dev/null; then
        exec 9<&- 9>&-
        return 0
    fi
    return 1
}

# First line of an NNTPS server, read through TLS (the certificate is not
# checked here; the tests do that). $1=port
inn2_tls_greeting() {
    local line
    line=$(printf 'QUIT\r\n' | timeout 10 openssl s_client -connect "$INN2_HOST:$1" -quiet 2>/dev/null | head -n1 || true)
    printf '%s' "${line%$'\r'}"
}

# Stops the standalone nnrpd of a port (pid file $NEWSRUN/nnrpd-PORT.pid). $1=port
inn2_stop_reader() {
    local pidfile="$NEWSRUN/nnrpd-$1.pid" pid i=0
    if inn2_pid_alive "$pidfile" nnrpd; then
        pid=$(tr -dc 0-9 < "$pidfile")
        inn2_log "stopping nnrpd on port $1 (pid $pid)"
        kill "$pid" 2>/dev/null || true
        while inn2_pid_alive "$pidfile" nnrpd && [ $i -lt 50 ]; do sleep 0.1; i=$((i + 1)); done
        inn2_pid_alive "$pidfile" nnrpd && kill -9 "$pid" 2>/dev/null || true
    fi
    rm -f "$pidfile"
}

inn2_ensure_rundir() {
    install -d -o news -g news -m 775 "$NEWSRUN"
}

# Send NNTP commands (one per argument) to a port and print the replies. Needs
# only perl-base; multi-line replies (LIST, XOVER, HEAD, ...) are read until ".".
# Usage: inn2_nntp PORT 'GROUP x' 'XOVER 1-10'
inn2_nntp() {
    local port=$1; shift
    perl -e '
        use strict; use IO::Socket::INET;
        my $port = shift;
        my $s = IO::Socket::INET->new(PeerAddr => "127.0.0.1", PeerPort => $port, Timeout => 10)
            or die "connect 127.0.0.1:$port: $!\n";
        my $l = <$s>; print $l;
        for my $c (@ARGV) {
            print $s "$c\r\n"; $l = <$s>; last unless defined $l; print $l;
            my $cmd = uc((split " ", $c)[0] // "");
            my $ml = ($l =~ /^(215|220|221|222|224|225|230|231|100|101)/)
                || ($cmd eq "LISTGROUP" && $l =~ /^211/);
            while ($ml && defined($l = <$s>)) { print $l; last if $l =~ /^\.\r?\n$/; }
        }
        print $s "QUIT\r\n"; my $q = <$s>;
    ' "$port" "$@"
}

# Serializes the scripts that change the server (setup, start, stop, reset, bench seed),
# so that test runners starting it in parallel do not race. Nested calls pass through.
inn2_lock() {
    [ -n "${INN2_LOCKED:-}" ] && return 0
    local f=/run/lock/tolvane-inn2.lock
    [ -d /run/lock ] || f=/tmp/tolvane-inn2.lock
    exec 8>>"$f"
    if ! flock -n 8; then
        inn2_log "waiting for another INN2 script to finish (lock $f)"
        flock -w 600 8 || inn2_die "another INN2 script still holds $f after 10 min"
    fi
    export INN2_LOCKED=1
}

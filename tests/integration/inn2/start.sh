#!/usr/bin/env bash
# Starts Tolvane's INN2 test server (installing and configuring it first when needed):
#   127.0.0.1:11919  innd -> nnrpd, no authentication, posting allowed
#   127.0.0.1:11920  standalone nnrpd, AUTHINFO USER tolvane / PASS nntp-test-pass required
#   127.0.0.1:11921  standalone nnrpd, TLS from the first byte (NNTPS), certificate for 127.0.0.1
#   127.0.0.1:11922  standalone nnrpd in clear, offers STARTTLS with the same certificate
#   127.0.0.1:11923  standalone nnrpd, NNTPS with a certificate for another host name
# then creates the test groups and seeds the known articles (seed-tests.pl).
# Idempotent: safe to run again while running, and after the processes are gone.
set -euo pipefail
. "$(dirname "$0")/lib.sh"
inn2_need_root "$@"
inn2_lock

TIMEOUT=${INN2_START_TIMEOUT:-30}
GROUPS_=(alt.binaries.tolvane.pictures alt.binaries.tolvane.misc alt.tolvane.text alt.tolvane.empty
         alt.binaries.tolvane.uue alt.binaries.tolvane.photos alt.binaries.tolvane.yenc
         alt.binaries.tolvane.shortlast alt.binaries.tolvane.mime alt.binaries.tolvane.par2)

fail() {
    printf 'inn2: ERROR: %s\n' "$*" >&2
    for f in "$NEWSLOG/rc.news.log" "$NEWSLOG/nnrpd-$INN2_AUTH_PORT.log" "$NEWSLOG/errlog" "$NEWSLOG/news.err"; do
        [ -s "$f" ] && { printf -- '--- last lines of %s:\n' "$f" >&2; tail -n 8 "$f" >&2; }
    done
    exit 1
}

bash "$INN2_DIR/setup.sh"
inn2_ensure_rundir
# rc.news mails the news admin when .news.daily is old (no news.daily runs here).
as_news "touch $NEWSDB/.news.daily"

want_sha=$(cat "$INN2_STATE/config.sha")
if [ "$(cat "$NEWSRUN/tolvane-config.sha" 2>/dev/null || true)" != "$want_sha" ] \
   && { inn2_innd_running || inn2_pid_alive "$INN2_AUTH_PIDFILE" nnrpd; }; then
    inn2_log "configuration changed since the servers started: restarting them"
    bash "$INN2_DIR/stop.sh"
fi

# innd (port 11919)
unclean=0
if ! inn2_innd_running; then
    if inn2_answers "$INN2_PORT"; then
        fail "something else answers on $INN2_HOST:$INN2_PORT, but innd is not running"
    fi
    if [ -e "$NEWSRUN/innd.pid" ]; then
        unclean=1                 # stale pid file (reboot, kill -9): the process is gone
        rm -f "$NEWSRUN/innd.pid"
    fi
    inn2_log "starting innd on $INN2_HOST:$INN2_PORT"
    as_news "$NEWSBIN/rc.news" >>"$NEWSLOG/rc.news.log" 2>&1 </dev/null 8>&- \
        || fail "rc.news failed"
fi

# AUTHINFO-only nnrpd (port 11920)
if ! inn2_pid_alive "$INN2_AUTH_PIDFILE" nnrpd; then
    if inn2_answers "$INN2_AUTH_PORT"; then
        fail "something else answers on $INN2_HOST:$INN2_AUTH_PORT, but our nnrpd is not running"
    fi
    rm -f "$INN2_AUTH_PIDFILE"
    inn2_log "starting nnrpd (AUTHINFO required) on $INN2_HOST:$INN2_AUTH_PORT"
    as_news "$NEWSBIN/nnrpd -D -b $INN2_HOST -p $INN2_AUTH_PORT -c readers-auth.conf -n" \
        >>"$NEWSLOG/nnrpd-$INN2_AUTH_PORT.log" 2>&1 </dev/null 8>&- \
        || fail "nnrpd -D failed to start"
fi

# TLS readers (ports 11921-11923), each with its own inn.conf copy; restarted alone
# when their certificates or configuration changed, so the servers above keep running.
tls_ports=("$INN2_TLS_PORT" "$INN2_STARTTLS_PORT" "$INN2_WRONGHOST_PORT")
want_tls_sha=$(cat "$INN2_STATE/tls-config.sha")
if [ "$(cat "$NEWSRUN/tolvane-tls-config.sha" 2>/dev/null || true)" != "$want_tls_sha" ]; then
    for port in "${tls_ports[@]}"; do
        if inn2_pid_alive "$NEWSRUN/nnrpd-$port.pid" nnrpd; then
            inn2_log "TLS configuration changed since the reader on $port started: restarting it"
            inn2_stop_reader "$port"
        fi
    done
fi
start_tls_reader() { # port certificate-name extra-flags
    local port=$1 conf="$INN2_TLS_DIR/inn-$2.conf" flags=$3
    inn2_pid_alive "$NEWSRUN/nnrpd-$port.pid" nnrpd && return 0
    if inn2_port_open "$port"; then
        fail "something else listens on $INN2_HOST:$port, but our nnrpd is not running"
    fi
    rm -f "$NEWSRUN/nnrpd-$port.pid"
    inn2_log "starting nnrpd ($2 certificate${flags:+, $flags}) on $INN2_HOST:$port"
    as_news "INNCONF=$conf $NEWSBIN/nnrpd -D -b $INN2_HOST -p $port $flags" \
        >>"$NEWSLOG/nnrpd-$port.log" 2>&1 </dev/null 8>&- \
        || fail "nnrpd -D on port $port failed to start"
}
start_tls_reader "$INN2_TLS_PORT" server -S
start_tls_reader "$INN2_STARTTLS_PORT" server ""
start_tls_reader "$INN2_WRONGHOST_PORT" wronghost -S

deadline=$((SECONDS + TIMEOUT))
for port in "$INN2_TLS_PORT" "$INN2_WRONGHOST_PORT"; do
    until [ "$(inn2_tls_greeting "$port" | cut -c1-3)" = 200 ]; do
        [ $SECONDS -lt $deadline ] || fail "no '200' greeting through TLS on $INN2_HOST:$port after ${TIMEOUT}s"
        sleep 0.2
    done
done
cp "$INN2_STATE/tls-config.sha" "$NEWSRUN/tolvane-tls-config.sha"
for port in "$INN2_PORT" "$INN2_AUTH_PORT" "$INN2_STARTTLS_PORT"; do
    until [ "$(inn2_greeting "$port" | cut -c1-3)" = 200 ]; do
        [ $SECONDS -lt $deadline ] || fail "no '200' greeting on $INN2_HOST:$port after ${TIMEOUT}s (got: '$(inn2_greeting "$port")')"
        sleep 0.2
    done
done
cp "$INN2_STATE/config.sha" "$NEWSRUN/tolvane-config.sha"

# A throttled or paused innd (e.g. after a full disk) refuses articles: resume it.
mode=$("$NEWSBIN/ctlinnd" -t 10 mode 2>&1 | head -n1 || true)
case "$mode" in
    *running*) ;;
    *Throttled*|*Paused*|*throttled*|*paused*) inn2_log "innd was '$mode': resuming"; "$NEWSBIN/ctlinnd" -t 10 go '' >/dev/null ;;
    *) fail "ctlinnd mode: $mode" ;;
esac

# After an unclean stop the active file's article counts may be behind the overview.
if [ $unclean -eq 1 ]; then
    inn2_log "innd had not been shut down cleanly: renumbering the active file"
    "$NEWSBIN/ctlinnd" -t 120 renumber '' >/dev/null || fail "ctlinnd renumber failed"
fi

# Test groups.
for g in "${GROUPS_[@]}"; do
    if ! grep -q "^$g " "$NEWSDB/active"; then
        "$NEWSBIN/ctlinnd" -t 10 newgroup "$g" y tolvane >/dev/null || fail "ctlinnd newgroup $g failed"
        inn2_log "created group $g"
    fi
done

# Known articles: offered over IHAVE, innd refuses those it has (nothing changes on a rerun).
perl "$INN2_DIR/seed-tests.pl" || fail "seeding the test articles failed"
perl "$INN2_DIR/seed-par2.pl" || fail "seeding the par2 set failed"

# Summary.
summary=$(inn2_nntp "$INN2_PORT" "${GROUPS_[@]/#/GROUP }" | tr -d '\r' | grep -E '^(211|411)')
printf '%s\n' "$summary" | sed 's/^/inn2:   /'
while read -r g n; do
    got=$(printf '%s\n' "$summary" | awk -v g="$g" '$1 == 211 && $5 == g {print $2}')
    [ "${got:-0}" -ge "$n" ] || fail "group $g holds ${got:-0} articles, expected at least $n"
done < <(perl "$INN2_DIR/seed-tests.pl" --counts)
inn2_log "ready: $INN2_HOST:$INN2_PORT (open, posting ok), $INN2_HOST:$INN2_AUTH_PORT (AUTHINFO $INN2_USER / $INN2_PASS)"
inn2_log "ready: $INN2_HOST:$INN2_TLS_PORT (NNTPS), $INN2_HOST:$INN2_STARTTLS_PORT (STARTTLS), $INN2_HOST:$INN2_WRONGHOST_PORT (NNTPS, certificate for $INN2_WRONG_HOST); test CA $INN2_TLS_CA"

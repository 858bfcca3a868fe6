#!/usr/bin/env bash
# Stops Tolvane's INN2 test server: innd (ctlinnd shutdown), the AUTHINFO nnrpd on
# port 11920 and the TLS readers on 11921-11923. Articles, groups and configuration are
# kept; start.sh brings it back.
set -euo pipefail
. "$(dirname "$0")/lib.sh"
inn2_need_root "$@"
inn2_lock

# Waits (up to $2 s) until the process of pid file $1 with command $3 is gone.
wait_gone() {
    local i=0
    while inn2_pid_alive "$1" "$3"; do
        [ $i -lt $(($2 * 10)) ] || return 1
        sleep 0.1; i=$((i + 1))
    done
}

for port in "$INN2_TLS_PORT" "$INN2_STARTTLS_PORT" "$INN2_WRONGHOST_PORT"; do
    inn2_stop_reader "$port"
done
rm -f "$NEWSRUN/tolvane-tls-config.sha"

if inn2_pid_alive "$INN2_AUTH_PIDFILE" nnrpd; then
    pid=$(tr -dc 0-9 < "$INN2_AUTH_PIDFILE")
    inn2_log "stopping nnrpd on port $INN2_AUTH_PORT (pid $pid)"
    kill "$pid" 2>/dev/null || true
    wait_gone "$INN2_AUTH_PIDFILE" 5 nnrpd || { kill -9 "$pid" 2>/dev/null || true; }
fi
rm -f "$INN2_AUTH_PIDFILE"

if inn2_innd_running; then
    pid=$(tr -dc 0-9 < "$NEWSRUN/innd.pid")
    inn2_log "stopping innd (pid $pid)"
    "$NEWSBIN/ctlinnd" -t 20 shutdown 'stop.sh' >/dev/null 2>&1 || kill "$pid" 2>/dev/null || true
    if ! wait_gone "$NEWSRUN/innd.pid" 30 innd; then
        inn2_log "innd did not exit within 30 s: killing it"
        kill -9 "$pid" 2>/dev/null || true
    fi
fi
rm -f "$NEWSRUN/innd.pid" "$NEWSRUN/tolvane-config.sha"
inn2_log "stopped"

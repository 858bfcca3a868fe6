#!/usr/bin/env bash
# Adds alt.binaries.tolvane.bench.par2 to Tolvane's INN2 test server for the par2
# benchmark: a par2 set of eight 50 MiB files with 120 recovery blocks in twelve volumes,
# one data part in twenty posted lost (seed-bench-par2.py). Runs alone (not from seed.sh:
# it takes about 600 MB of spool). Idempotent: articles already there are refused as duplicates.
# Environment: SEED_JOBS (parallel IHAVE connections, default 8).
set -euo pipefail
HERE=$(cd "$(dirname "$0")" && pwd)
INN2=$(cd "$HERE/../../tests/integration/inn2" && pwd)
. "$INN2/lib.sh"
inn2_need_root "$@"
inn2_lock

GROUP=alt.binaries.tolvane.bench.par2
JOBS=${SEED_JOBS:-8}
command -v par2 >/dev/null || inn2_die "par2 is missing: install the par2 package (apt install par2)"

bash "$INN2/start.sh" >/dev/null || inn2_die "start.sh failed (run it alone to see why)"
grep -q "^$GROUP " "$NEWSDB/active" || "$NEWSBIN/ctlinnd" -t 10 newgroup "$GROUP" y tolvane >/dev/null \
    || inn2_die "ctlinnd newgroup $GROUP failed"
t0=$(date +%s)
res=$(python3 "$HERE/seed-bench-par2.py" "$GROUP" "$(mktemp -d /var/tmp/tolvane-bench-par2.XXXXXX)" "$JOBS") \
    || inn2_die "feeding $GROUP failed"
read -r ok dup < <(printf '%s\n' "$res" | awk '{o += $1; d += $2} END {print o + 0, d + 0}')
inn2_log "$GROUP: stored $ok articles ($dup were there) in $(($(date +%s) - t0)) s"
inn2_log "$(inn2_nntp "$INN2_PORT" "GROUP $GROUP" | tr -d '\r' | grep '^211')"

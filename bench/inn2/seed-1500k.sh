#!/usr/bin/env bash
# Adds alt.binaries.tolvane.bench1500k (1,500,000 articles, made by seed-bench.pl as for
# bench200k) to Tolvane's INN2 test server, for the headers benchmark at scale. Takes a few
# minutes and about 6 GB of spool; idempotent: a rerun only fills gaps.
# Environment: SEED_JOBS (parallel IHAVE connections, default 8).
set -euo pipefail
HERE=$(cd "$(dirname "$0")" && pwd)
INN2=$(cd "$HERE/../../tests/integration/inn2" && pwd)
. "$INN2/lib.sh"
inn2_need_root "$@"
inn2_lock

GROUP=alt.binaries.tolvane.bench1500k
WANT=1500000
JOBS=${SEED_JOBS:-8}

now() { date +%s.%N; }
secs() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.1f", b - a}'; }

bash "$INN2/start.sh" >/dev/null || inn2_die "start.sh failed (run it alone to see why)"

group_count() {
    inn2_nntp "$INN2_PORT" "GROUP $1" | tr -d '\r' | awk '$1 == 211 {print $2; exit} $1 == 411 {print -1; exit}'
}

grep -q "^$GROUP " "$NEWSDB/active" || "$NEWSBIN/ctlinnd" -t 10 newgroup "$GROUP" y tolvane >/dev/null \
    || inn2_die "ctlinnd newgroup $GROUP failed"
have=$(group_count "$GROUP")
if [ "$have" -ge "$WANT" ]; then
    inn2_log "$GROUP: $have articles already there"
else
    t0=$(now)
    res=$(perl "$HERE/seed-bench.pl" "$GROUP" bench1500k "$WANT" "$JOBS") || inn2_die "feeding $GROUP failed"
    read -r ok dup < <(printf '%s\n' "$res" | awk '{o += $1; d += $2} END {print o + 0, d + 0}')
    inn2_log "$GROUP: stored $ok articles ($dup were there) in $(secs "$t0" "$(now)") s ($JOBS connections)"
fi
have=$(group_count "$GROUP")
[ "$have" -ge "$WANT" ] || inn2_die "$GROUP holds $have articles, expected $WANT"
inn2_log "$(inn2_nntp "$INN2_PORT" "GROUP $GROUP" | tr -d '\r' | grep '^211')"

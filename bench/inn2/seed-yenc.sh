#!/usr/bin/env bash
# Adds alt.binaries.tolvane.bench.yenc to Tolvane's INN2 test server for the bodies
# benchmark: 50 yEnc posts of 20 parts, 409,600 bytes (400 KB) decoded a part. Called by
# seed.sh; runs alone too. Idempotent: the articles already there are refused as duplicates.
# Environment: SEED_JOBS (parallel IHAVE connections, default 8).
set -euo pipefail
HERE=$(cd "$(dirname "$0")" && pwd)
INN2=$(cd "$HERE/../../tests/integration/inn2" && pwd)
. "$INN2/lib.sh"
inn2_need_root "$@"
inn2_lock

GROUP=alt.binaries.tolvane.bench.yenc
POSTS=50
PARTS=20
PART_BYTES=409600
JOBS=${SEED_JOBS:-8}
WANT=$((POSTS * PARTS))

bash "$INN2/start.sh" >/dev/null || inn2_die "start.sh failed (run it alone to see why)"
group_count() {
    inn2_nntp "$INN2_PORT" "GROUP $GROUP" | tr -d '\r' | awk '$1 == 211 {print $2; exit} $1 == 411 {print -1; exit}'
}

grep -q "^$GROUP " "$NEWSDB/active" || "$NEWSBIN/ctlinnd" -t 10 newgroup "$GROUP" y tolvane >/dev/null \
    || inn2_die "ctlinnd newgroup $GROUP failed"
have=$(group_count)
if [ "$have" -ge "$WANT" ]; then
    inn2_log "$GROUP: $have articles already there"
else
    t0=$(date +%s)
    res=$(python3 "$HERE/seed-bench-yenc.py" "$GROUP" "$POSTS" "$PARTS" "$PART_BYTES" "$JOBS") \
        || inn2_die "feeding $GROUP failed"
    read -r ok dup < <(printf '%s\n' "$res" | awk '{o += $1; d += $2} END {print o + 0, d + 0}')
    inn2_log "$GROUP: stored $ok articles ($dup were there) in $(($(date +%s) - t0)) s"
fi
have=$(group_count)
[ "$have" -ge "$WANT" ] || inn2_die "$GROUP holds $have articles, expected $WANT"
inn2_log "$(inn2_nntp "$INN2_PORT" "GROUP $GROUP" | tr -d '\r' | grep '^211')"

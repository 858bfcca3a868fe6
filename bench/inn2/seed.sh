#!/usr/bin/env bash
# Prepares the benchmark data on Tolvane's INN2 test server (starting it when needed):
#   alt.binaries.tolvane.bench200k  200,000 articles
#   alt.binaries.tolvane.bench20k    20,000 articles
#   tolvane.bench.list.00001 .. 50000  empty groups, for the LIST benchmark
#   alt.binaries.tolvane.bench.uue  1,000 uuencoded posts of three parts each (bodies benchmark)
#   alt.binaries.tolvane.bench1500k 1,500,000 articles (seed-1500k.sh; minutes, about 6 GB)
# Idempotent: what is already there is skipped. Prints how long each step took.
# Environment: SEED_JOBS (parallel IHAVE connections, default 8), BENCH_LIST_GROUPS (50000),
# BENCH_1500K=0 leaves out the 1.5M group.
set -euo pipefail
HERE=$(cd "$(dirname "$0")" && pwd)
INN2=$(cd "$HERE/../../tests/integration/inn2" && pwd)
. "$INN2/lib.sh"
inn2_need_root "$@"
inn2_lock

JOBS=${SEED_JOBS:-8}
LIST_GROUPS=${BENCH_LIST_GROUPS:-50000}
declare -A TARGET=([alt.binaries.tolvane.bench200k]=200000 [alt.binaries.tolvane.bench20k]=20000)
ORDER=(alt.binaries.tolvane.bench20k alt.binaries.tolvane.bench200k)
UUE_GROUP=alt.binaries.tolvane.bench.uue
UUE_POSTS=1000

now() { date +%s.%N; }
secs() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.1f", b - a}'; }
t_all=$(now)

bash "$INN2/start.sh" >/dev/null || inn2_die "start.sh failed (run it alone to see why)"

# Article count of a group, from a GROUP command on port 11919.
group_count() {
    inn2_nntp "$INN2_PORT" "GROUP $1" | tr -d '\r' | awk '$1 == 211 {print $2; exit} $1 == 411 {print -1; exit}'
}

# 1. Groups. The 50,000 list groups go in with one mod-active run (innd paused for a
#    moment and the active file rewritten once), not 50,000 ctlinnd newgroup calls.
t0=$(now)
for g in "${ORDER[@]}" "$UUE_GROUP"; do
    grep -q "^$g " "$NEWSDB/active" || "$NEWSBIN/ctlinnd" -t 10 newgroup "$g" y tolvane >/dev/null \
        || inn2_die "ctlinnd newgroup $g failed"
done
cmds=$(mktemp /tmp/tolvane-bench-groups.XXXXXX)
trap 'rm -f "$cmds"' EXIT
awk -v n="$LIST_GROUPS" '
    { have[$1] = 1 }
    END { for (i = 1; i <= n; i++) { g = sprintf("tolvane.bench.list.%05d", i)
                                     if (!(g in have)) print "ctlinnd newgroup " g " y tolvane" } }
' "$NEWSDB/active" > "$cmds"
missing=$(wc -l < "$cmds")
if [ "$missing" -gt 0 ]; then
    chmod 644 "$cmds"
    as_news "$NEWSBIN/mod-active $cmds" >/dev/null || inn2_die "mod-active failed"
    inn2_log "created $missing list groups in $(secs "$t0" "$(now)") s"
else
    inn2_log "list groups: all $LIST_GROUPS already there"
fi
t_groups=$(secs "$t0" "$(now)")

# 2. Articles, over IHAVE on innd's Unix socket with $JOBS connections.
t0=$(now)
for g in "${ORDER[@]}"; do
    want=${TARGET[$g]}
    have=$(group_count "$g")
    [ "$have" -ge 0 ] || inn2_die "group $g does not exist"
    if [ "$have" -ge "$want" ]; then
        inn2_log "$g: $have articles already there"
        continue
    fi
    t1=$(now)
    tag=${g##*.}
    res=$(perl "$HERE/seed-bench.pl" "$g" "$tag" "$want" "$JOBS") || inn2_die "feeding $g failed"
    read -r ok dup < <(printf '%s\n' "$res" | awk '{o += $1; d += $2} END {print o + 0, d + 0}')
    dt=$(secs "$t1" "$(now)")
    inn2_log "$g: stored $ok articles ($dup were there) in $dt s ($(awk -v n="$ok" -v t="$dt" 'BEGIN {printf "%d", (t > 0 ? n / t : n)}') articles/s, $JOBS connections)"
done
have=$(group_count "$UUE_GROUP")
if [ "$have" -ge $((UUE_POSTS * 3)) ]; then
    inn2_log "$UUE_GROUP: $have articles already there"
else
    t1=$(now)
    res=$(perl "$HERE/seed-bench-uue.pl" "$UUE_GROUP" "$UUE_POSTS" "$JOBS") || inn2_die "feeding $UUE_GROUP failed"
    read -r ok dup < <(printf '%s\n' "$res" | awk '{o += $1; d += $2} END {print o + 0, d + 0}')
    inn2_log "$UUE_GROUP: stored $ok articles ($dup were there) in $(secs "$t1" "$(now)") s"
fi
t_articles=$(secs "$t0" "$(now)")
bash "$HERE/seed-yenc.sh" || inn2_die "seed-yenc.sh failed"  # alt.binaries.tolvane.bench.yenc

# 3. Check and report.
for g in "${ORDER[@]}"; do
    have=$(group_count "$g")
    [ "$have" -ge "${TARGET[$g]}" ] || inn2_die "$g holds $have articles, expected ${TARGET[$g]}"
done
have=$(group_count "$UUE_GROUP")
[ "$have" -ge $((UUE_POSTS * 3)) ] || inn2_die "$UUE_GROUP holds $have articles, expected $((UUE_POSTS * 3))"
list_lines=$(inn2_nntp "$INN2_PORT" "LIST" | tr -d '\r' | grep -vc -E '^(200|215|\.$)' || true)
list_bench=$(grep -c '^tolvane\.bench\.list\.' "$NEWSDB/active" || true)
[ "$list_bench" -ge "$LIST_GROUPS" ] || inn2_die "only $list_bench list groups in the active file"
inn2_log "LIST: $list_lines groups ($list_bench tolvane.bench.list.*)"
for g in "${ORDER[@]}" "$UUE_GROUP"; do inn2_log "$(inn2_nntp "$INN2_PORT" "GROUP $g" | tr -d '\r' | grep '^211')"; done
inn2_log "timings: groups ${t_groups} s, articles ${t_articles} s, total $(secs "$t_all" "$(now)") s"

# 4. The headers benchmark at scale, last: it takes the longest.
if [ "${BENCH_1500K:-1}" != 0 ]; then
    bash "$HERE/seed-1500k.sh"
fi

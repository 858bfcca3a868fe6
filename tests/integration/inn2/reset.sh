#!/usr/bin/env bash
# DESTROYS every article, the overview and history, and every group but Debian's
# defaults on the INN2 test server; keeps the installation and configuration.
# Servers are stopped and left stopped: run start.sh (and bench/inn2/seed.sh) afterwards.
#   reset.sh --yes
set -euo pipefail
. "$(dirname "$0")/lib.sh"
[ "${1:-}" = --yes ] || { echo "usage: $0 --yes   (deletes all news data of the test server)" >&2; exit 2; }
inn2_need_root "$@"
inn2_lock
[ -x "$NEWSBIN/innd" ] || inn2_die "inn2 is not installed"

bash "$INN2_DIR/stop.sh"
spool=$("$NEWSBIN/innconfval" pathspool)
overview=$("$NEWSBIN/innconfval" pathoverview)
[ -n "$spool" ] && [ -n "$overview" ] || inn2_die "cannot read pathspool/pathoverview from inn.conf"
rm -rf "${spool:?}/articles/"* "${overview:?}/"* "$spool/tradspool.map"
rm -f "$NEWSDB"/history* "$NEWSDB/active.old" "$INN2_STATE/history-sized"
install -o news -g news -m 664 /usr/lib/news/examples/active "$NEWSDB/active"
install -o news -g news -m 664 /usr/lib/news/examples/newsgroups "$NEWSDB/newsgroups"
install -o news -g news -m 644 /dev/null "$NEWSDB/active.times"
install -o news -g news -m 664 /dev/null "$NEWSDB/history"
(cd "$NEWSDB" && as_news "$NEWSBIN/makedbz -i -o -s 2000000")
touch "$INN2_STATE/history-sized"
inn2_log "reset done: no articles, default groups only; run start.sh"

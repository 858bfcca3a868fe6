# expire.ctl for Tolvane's INN2 test server: test and benchmark articles never expire
# (the Debian default removes articles after 1-90 days when news.daily runs from cron).
/remember/:11
*:A:never:never:never

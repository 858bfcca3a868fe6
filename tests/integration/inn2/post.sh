#!/usr/bin/env bash
# Posts one article to Tolvane's INN2 test server with NNTP POST (as a client would).
#   post.sh GROUP SUBJECT BODY_FILE|-      (body from a file, or stdin with -)
# Environment: INN2_POST_FROM (From header), INN2_POST_PORT (11919, or 11920 to post
# with AUTHINFO), INN2_POST_MSGID (Message-ID to use; one is made up otherwise).
# Prints the Message-ID on success; exits non-zero with the server's answer otherwise.
# Needs no root: only perl-base and a running server (start.sh).
set -euo pipefail
. "$(dirname "$0")/lib.sh"

if [ $# -ne 3 ]; then
    echo "usage: $0 GROUP SUBJECT BODY_FILE|-" >&2
    exit 2
fi
group=$1 subject=$2 body=$3
[ "$body" = - ] || [ -r "$body" ] || inn2_die "cannot read body file '$body'"

perl -e '
    use strict; use warnings; use IO::Socket::INET;
    my ($port, $user, $pass, $group, $subject, $body, $from, $mid) = @ARGV;
    local $/;
    my $text = do { if ($body eq "-") { <STDIN> } else { open my $fh, "<", $body or die "$body: $!\n"; <$fh> } };
    $text //= "";
    $mid = sprintf("<post.%d.%d.%04x\@tolvane.test>", time, $$, int rand 65536) if $mid eq "";
    my $s = IO::Socket::INET->new(PeerAddr => "127.0.0.1", PeerPort => $port, Timeout => 20)
        or die "post.sh: cannot connect to 127.0.0.1:$port: $!\n";
    $s->autoflush(1); binmode $s;
    local $/ = "\n";
    my $r = <$s>;
    sub ask { my ($s, $c) = @_; print $s "$c\r\n"; my $r = <$s> // "(connection closed)"; $r =~ s/\r?\n\z//; return $r; }
    $r = ask($s, "MODE READER");
    if ($port != 11919) {
        $r = ask($s, "AUTHINFO USER $user");
        $r = ask($s, "AUTHINFO PASS $pass") if $r =~ /^381/;
        die "post.sh: AUTHINFO failed: $r\n" unless $r =~ /^281/;
    }
    $r = ask($s, "POST");
    die "post.sh: POST refused: $r\n" unless $r =~ /^340/;
    $text =~ s/\r\n/\n/g; $text .= "\n" unless $text =~ /\n\z/;
    $text =~ s/^\./../mg; $text =~ s/\n/\r\n/g;
    print $s "From: $from\r\nNewsgroups: $group\r\nSubject: $subject\r\nMessage-ID: $mid\r\n\r\n$text.\r\n";
    $r = <$s> // "(connection closed)"; $r =~ s/\r?\n\z//;
    die "post.sh: article rejected: $r\n" unless $r =~ /^240/;
    print $s "QUIT\r\n";
    print "$mid\n";
' "${INN2_POST_PORT:-$INN2_PORT}" "$INN2_USER" "$INN2_PASS" "$group" "$subject" "$body" \
  "${INN2_POST_FROM:-Tolvane Test <test@tolvane.test>}" "${INN2_POST_MSGID:-}"

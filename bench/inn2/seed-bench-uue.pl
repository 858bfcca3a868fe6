#!/usr/bin/perl
# Feeds POSTS uuencoded posts of three parts each into GROUP over IHAVE on innd's Unix
# socket, with JOBS connections in parallel, for the bodies benchmark.
#   seed-bench-uue.pl GROUP POSTS [JOBS]
# Deterministic: post f (1-based) is the file "bench<f>.jpg" of 27,000 pseudo-random bytes,
# 9,000 per part, 200 uuencoded lines each; part 1 has a line of text before its begin
# line, part 3 ends with the end line. Subject "Bench uue 000017 - bench000017.jpg (2/3)",
# Message-ID <uue.f000017.p2of3@bench.tolvane.test>. Articles innd already has are
# refused as duplicates, so a rerun only fills gaps.
use strict;
use warnings;
use FindBin;
use lib "$FindBin::Bin/../../tests/integration/inn2";
use InnFeed;

my ($group, $posts, $jobs) = @ARGV;
die "usage: $0 GROUP POSTS [JOBS]\n" unless defined $posts && $posts =~ /^\d+$/;
$jobs ||= 4;
my $PARTS = 3;
my $PART_BYTES = 9000;    # 200 lines of 45 bytes
my $BASE = 1704067200;    # Mon, 01 Jan 2024 00:00:00 +0000

sub make_article {
    my ($i) = @_;    # 0-based article index
    my $file = int($i / $PARTS) + 1;
    my $part = $i % $PARTS + 1;
    my $name = sprintf 'bench%06d.jpg', $file;
    my $data = InnFeed::pseudo_bytes(7000 + $file, $PART_BYTES * $PARTS);
    (my $enc = pack 'u', substr($data, ($part - 1) * $PART_BYTES, $PART_BYTES)) =~ tr/ /`/;
    my $body = '';
    $body .= "Posted by the Tolvane bench seed.\n\nbegin 644 $name\n" if $part == 1;
    $body .= $enc;
    $body .= "`\nend\n" if $part == $PARTS;
    my $lines = () = $body =~ /\n/g;
    my $mid = sprintf '<uue.f%06d.p%dof%d@bench.tolvane.test>', $file, $part, $PARTS;
    my $art = "Path: bench.tolvane.test!not-for-mail\n"
            . "From: Bench Poster <poster\@bench.tolvane.test>\n"
            . "Newsgroups: $group\n"
            . sprintf("Subject: Bench uue %06d - %s (%d/%d)\n", $file, $name, $part, $PARTS)
            . "Date: " . InnFeed::rfc_date($BASE + 7 * $i) . "\n"
            . "Message-ID: $mid\n"
            . "User-Agent: Tolvane INN2 bench seed\n"
            . "Lines: $lines\n\n$body";
    return ($mid, $art);
}

if (defined $ENV{SEED_BENCH_PRINT}) {    # debugging: print article N and exit
    my ($mid, $art) = make_article($ENV{SEED_BENCH_PRINT});
    print $art;
    exit 0;
}

my $count = $posts * $PARTS;
InnFeed::feed_parallel($jobs, $count, \&make_article, 'seed-bench-uue');

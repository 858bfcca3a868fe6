#!/usr/bin/perl
# Feeds COUNT benchmark articles into GROUP over IHAVE on innd's Unix socket, with JOBS
# connections in parallel (worker w sends articles w, w+JOBS, ...).
#   seed-bench.pl GROUP TAG COUNT [JOBS]
# Articles are deterministic: article i (0-based) is part k/p of file f, subject
#   "Sunset gallery 004711 (2/3) - sunset004711.jpg yEnc", all distinct, Message-ID
#   <TAG.f004711.p2of3@bench.tolvane.test>, valid yEnc bodies (line=128) of 21-35 lines.
# Articles innd already has are refused as duplicates, so a rerun only fills gaps.
use strict;
use warnings;
use FindBin;
use lib "$FindBin::Bin/../../tests/integration/inn2";
use InnFeed;

my ($group, $tag, $count, $jobs) = @ARGV;
die "usage: $0 GROUP TAG COUNT [JOBS]\n" unless defined $count && $count =~ /^\d+$/;
$jobs ||= 4;

my @THEMES = qw(Sunset Mountain Harbour Forest Desert Glacier Meadow Skyline Canyon Waterfall
                Lighthouse Vineyard Aurora Island Volcano Lagoon Prairie Fjord Reef Dune);
my @PARTS = (1, 1, 3, 1, 2, 5, 1, 1, 4, 1);    # parts per file; 10 files = 20 articles a cycle
my @SLOT;                                       # offset in cycle -> [file in cycle, part, parts]
for my $f (0 .. $#PARTS) { push @SLOT, [$f, $_, $PARTS[$f]] for 1 .. $PARTS[$f]; }
my $PER_CYCLE = @SLOT;
my $BASE = 1704067200;                          # Mon, 01 Jan 2024 00:00:00 +0000

# Body pool: one yEnc block per data-line count L (19..33), reused by every file.
my (%BLOCK, %CRC_FILE);
sub block {
    my ($L) = @_;
    return $BLOCK{$L} //= do {
        my $data = InnFeed::pseudo_bytes(1000 + $L, $L * 126);
        my $enc = InnFeed::yenc_lines($data, 128);
        my $n = () = $enc =~ /\n/g;
        { size => length($data), data => $data, enc => $enc, lines => $n + 1,
          crc => InnFeed::crc32($data) };
    };
}
sub file_crc {
    my ($L, $p) = @_;
    return $CRC_FILE{"$L/$p"} //= do {
        my $b = block($L);
        my $c;
        $c = InnFeed::crc32($b->{data}, $c) for 1 .. $p;
        InnFeed::crc_hex($c);
    };
}

sub make_article {
    my ($i) = @_;
    my $cyc = int($i / $PER_CYCLE);
    my ($fic, $part, $parts) = @{ $SLOT[$i % $PER_CYCLE] };
    my $file = $cyc * @PARTS + $fic + 1;
    my $theme = $THEMES[$file % @THEMES];
    my $name = sprintf '%s%06d.jpg', lc $theme, $file;
    my $L = 19 + $file % 15;
    my $b = block($L);
    my $bs = $b->{size};
    my ($body, $lines);
    if ($parts == 1) {
        $body = "=ybegin line=128 size=$bs name=$name\n$b->{enc}\n=yend size=$bs crc32="
              . InnFeed::crc_hex($b->{crc}) . "\n";
        $lines = $b->{lines} + 2;
    } else {
        my $size = $bs * $parts;
        my $begin = ($part - 1) * $bs + 1;
        my $end = $part * $bs;
        $body = "=ybegin part=$part total=$parts line=128 size=$size name=$name\n"
              . "=ypart begin=$begin end=$end\n$b->{enc}\n=yend size=$bs part=$part pcrc32="
              . InnFeed::crc_hex($b->{crc}) . " crc32=" . file_crc($L, $parts) . "\n";
        $lines = $b->{lines} + 3;
    }
    my $poster = $file % 17;
    my $mid = sprintf '<%s.f%06d.p%dof%d@bench.tolvane.test>', $tag, $file, $part, $parts;
    my $art = "Path: bench.tolvane.test!not-for-mail\n"
            . sprintf("From: Bench Poster %02d <poster%02d\@bench.tolvane.test>\n", $poster, $poster)
            . "Newsgroups: $group\n"
            . sprintf("Subject: %s gallery %06d (%d/%d) - %s yEnc\n", $theme, $file, $part, $parts, $name)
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

InnFeed::feed_parallel($jobs, $count, \&make_article, 'seed-bench');

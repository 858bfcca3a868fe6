#!/usr/bin/perl
# A par2 set in alt.binaries.tolvane.par2 for verify and repair after a body retrieval:
# three data files, their index and four recovery volumes (1, 2, 4 and 8 blocks of 3000
# bytes), every file a yEnc post of 6000-byte parts. Part 4 of tidal.part1.bin has one data
# character changed (its post decodes damaged); part 3 of tidal.part2.bin is never posted.
#   seed-par2.pl              offer the articles to innd over IHAVE (needs par2 and root)
#   seed-par2.pl --files DIR  write the data files as they were made into DIR (needs par2)
# Deterministic: the data, the par2 files and so the articles are the same on every run.
use strict;
use warnings;
use FindBin;
use lib $FindBin::Bin;
use InnFeed;

my $GROUP  = 'alt.binaries.tolvane.par2';
my $DOMAIN = 'seed.tolvane.test';
my $BASE   = 1709380800;    # Sat, 02 Mar 2024 12:00:00 +0000
my $PART   = 6000;
my @DATA   = (['tidal.part1.bin', 48000, 4, 0], ['tidal.part2.bin', 24000, 0, 3], ['tidal.part3.bin', 30000, 0, 0]);

sub slurp {
    my ($path) = @_;
    open my $f, '<:raw', $path or die "$path: $!\n";
    local $/;
    return scalar <$f>;
}

sub spew {
    my ($path, $bytes) = @_;
    open my $f, '>:raw', $path or die "$path: $!\n";
    print $f $bytes;
    close $f or die "$path: $!\n";
}

# The data files and the par2 files made of them, in a fresh folder.
sub make_set {
    my ($dir) = @_;
    mkdir $dir or die "$dir: $!\n" unless -d $dir;
    spew("$dir/$_->[0]", InnFeed::pseudo_bytes(InnFeed::crc32($_->[0]), $_->[1])) for @DATA;
    my $pid = fork // die "fork: $!\n";
    if ($pid == 0) {
        chdir $dir or die "$dir: $!\n";
        open STDOUT, '>', '/dev/null';
        exec 'par2', 'create', '-q', '-q', '-s3000', '-c15', '-n4', '--', 'tidal.par2', map { $_->[0] } @DATA;
        die "par2 could not be run: $! (install the par2 package: apt install par2)\n";
    }
    waitpid $pid, 0;
    die "par2 create failed\n" if $? != 0;
    opendir my $d, $dir or die "$dir: $!\n";
    return sort grep { /^tidal\..*par2$/ } readdir $d;
}

sub damage_line {
    my ($line) = @_;
    for my $at (8 .. length($line) - 2) {
        next if substr($line, $at - 1, 2) =~ /=/;
        my $d = ord(substr($line, $at, 1)) ^ 1;
        next if grep { $_ == $d } (0x00, 0x09, 0x0A, 0x0D, 0x20, 0x2E, 0x3D);
        substr($line, $at, 1) = chr($d);
        return $line;
    }
    die "no character to damage in a yEnc line\n";
}

# The articles of one file: [message-id, subject, body] for each part posted.
sub posts_of {
    my ($name, $data, $damage, $missing) = @_;
    my $size = length $data;
    my $parts = int(($size + $PART - 1) / $PART);
    my $crc = InnFeed::crc_hex(InnFeed::crc32($data));
    (my $stem = lc $name) =~ s/[^a-z0-9]+/-/g;
    my @posts;
    for my $p (1 .. $parts) {
        next if $p == $missing;
        my $begin = ($p - 1) * $PART + 1;
        my $end = $p == $parts ? $size : $p * $PART;
        my $chunk = substr($data, $begin - 1, $end - $begin + 1);
        my @lines = split /\n/, InnFeed::yenc_lines($chunk, 128);
        $lines[1] = damage_line($lines[1]) if $p == $damage;
        my $body = "=ybegin part=$p total=$parts line=128 size=$size name=$name\n"
                 . "=ypart begin=$begin end=$end\n" . join("\n", @lines)
                 . "\n=yend size=" . ($end - $begin + 1) . " part=$p pcrc32="
                 . InnFeed::crc_hex(InnFeed::crc32($chunk)) . " crc32=$crc\n";
        push @posts, ["<par2.$stem.part$p-of-$parts\@$DOMAIN>", "Tidal set - \"$name\" yEnc ($p/$parts)", $body];
    }
    return @posts;
}

my $dir = "/tmp/tolvane-seed-par2.$$";
if (@ARGV == 2 && $ARGV[0] eq '--files') {
    make_set($ARGV[1]);
    unlink map { "$ARGV[1]/$_" } grep { /par2$/ } do { opendir my $d, $ARGV[1]; readdir $d };
    exit 0;
}
my @par2 = make_set($dir);
my %damage  = map { $_->[0] => $_->[2] } @DATA;
my %missing = map { $_->[0] => $_->[3] } @DATA;
my @articles;
for my $name ((map { $_->[0] } @DATA), @par2) {
    push @articles, posts_of($name, slurp("$dir/$name"), $damage{$name} // 0, $missing{$name} // 0);
}
unlink map { "$dir/$_" } ((map { $_->[0] } @DATA), @par2);
rmdir $dir;

my $s = InnFeed::open_feed();
my ($ok, $dup, $n) = (0, 0, 0);
for my $a (@articles) {
    my ($mid, $subject, $body) = @$a;
    my ($text) = InnFeed::article([['Path', 'seed.tolvane.test!not-for-mail'],
                                   ['From', 'Tolvane Tester <tester@tolvane.test>'],
                                   ['Newsgroups', $GROUP], ['Subject', $subject],
                                   ['Date', InnFeed::rfc_date($BASE + 60 * $n++)], ['Message-ID', $mid],
                                   ['User-Agent', 'Tolvane INN2 test seed']], $body);
    InnFeed::ihave($s, $mid, $text) eq 'ok' ? $ok++ : $dup++;
}
InnFeed::close_feed($s);
print "seed-par2: $ok articles stored, $dup already there\n";

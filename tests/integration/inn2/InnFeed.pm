package InnFeed;
# Helpers for seeding Tolvane's INN2 test server: IHAVE over innd's Unix socket
# (/run/news/nntpin, needs root or group news), yEnc encoding, CRC32, RFC 5322 dates.
# Plain perl-base modules only.
use strict;
use warnings;
use IO::Socket::UNIX;
use Socket qw(SOCK_STREAM);
use POSIX qw(strftime);

our $SOCKET = $ENV{INN2_NNTPIN} // '/run/news/nntpin';

# Opens one IHAVE channel to innd. Dies with a clear message when innd is not there.
sub open_feed {
    my $s = IO::Socket::UNIX->new(Type => SOCK_STREAM, Peer => $SOCKET)
        or die "cannot connect to innd's socket $SOCKET: $! (is innd running? run start.sh)\n";
    my $greeting = <$s>;
    die "innd on $SOCKET did not greet: " . ($greeting // "(nothing)") . "\n"
        unless defined $greeting && $greeting =~ /^200/;
    binmode $s;
    $s->autoflush(1);
    return $s;
}

sub _reply {
    my ($s) = @_;
    my $r = <$s>;
    die "innd closed the connection\n" unless defined $r;
    $r =~ s/\r?\n\z//;
    return $r;
}

# Offers one article. $art is headers + "\n\n" + body with "\n" line ends, not dot-stuffed.
# Returns 'ok' (stored) or 'dup' (innd has it already / refused as duplicate); dies on
# any other answer.
sub ihave {
    my ($s, $mid, $art) = @_;
    print $s "IHAVE $mid\r\n";
    my $r = _reply($s);
    return 'dup' if $r =~ /^435/;
    die "IHAVE $mid: unexpected answer '$r'\n" unless $r =~ /^335/;
    my $wire = $art;
    $wire .= "\n" unless $wire =~ /\n\z/;
    $wire =~ s/^\./../mg;
    $wire =~ s/\n/\r\n/g;
    print $s $wire, ".\r\n";
    $r = _reply($s);
    return 'ok' if $r =~ /^235/;
    return 'dup' if $r =~ /^437 .*(?:Duplicate|duplicate)/;
    die "IHAVE $mid: article rejected: '$r'\n";
}

sub close_feed {
    my ($s) = @_;
    print $s "QUIT\r\n";
    close $s;
}

my @CRC_TABLE;
for my $n (0 .. 255) {
    my $c = $n;
    for (1 .. 8) { $c = ($c & 1) ? (0xEDB88320 ^ ($c >> 1)) : ($c >> 1); }
    $CRC_TABLE[$n] = $c;
}

# CRC-32 (IEEE, as in yEnc and zip) of a byte string, as an integer.
sub crc32 {
    my ($data, $crc) = @_;
    $crc = defined $crc ? ($crc ^ 0xFFFFFFFF) : 0xFFFFFFFF;
    for my $b (unpack 'C*', $data) {
        $crc = $CRC_TABLE[($crc ^ $b) & 0xFF] ^ ($crc >> 8);
    }
    return $crc ^ 0xFFFFFFFF;
}

sub crc_hex { return sprintf '%08x', $_[0]; }

# yEnc-encodes bytes into lines of about $linelen characters (yEnc 1.3: NUL, LF, CR
# and '=' always escaped; TAB and SPACE escaped at the start and end of a line).
# A leading '.' is left as it is, so the NNTP layer has to dot-stuff it.
# Returns the encoded lines joined with "\n" (no trailing newline).
sub yenc_lines {
    my ($data, $linelen) = @_;
    $linelen //= 128;
    my @lines;
    my $line = '';
    my @bytes = unpack 'C*', $data;
    for my $i (0 .. $#bytes) {
        my $o = ($bytes[$i] + 42) & 0xFF;
        my $last_in_line = (length($line) + 1 >= $linelen) || $i == $#bytes;
        if ($o == 0x00 || $o == 0x0A || $o == 0x0D || $o == 0x3D
            || (($o == 0x09 || $o == 0x20) && ($line eq '' || $last_in_line))) {
            $line .= '=' . chr(($o + 64) & 0xFF);
        } else {
            $line .= chr($o);
        }
        if (length($line) >= $linelen) { push @lines, $line; $line = ''; }
    }
    push @lines, $line if $line ne '';
    return join("\n", @lines);
}

# Deterministic pseudo-random bytes (xorshift32), so seeds are the same on every machine.
sub pseudo_bytes {
    my ($seed, $len) = @_;
    my $x = ($seed & 0xFFFFFFFF) || 0x9E3779B9;
    my $out = '';
    while (length($out) < $len) {
        $x ^= ($x << 13) & 0xFFFFFFFF;
        $x ^= $x >> 17;
        $x ^= ($x << 5) & 0xFFFFFFFF;
        $out .= pack 'V', $x;
    }
    return substr($out, 0, $len);
}

sub rfc_date { return strftime('%a, %d %b %Y %H:%M:%S +0000', gmtime($_[0])); }

# Builds an article: [ [name, value], ... ] headers and a body ("\n" line ends).
# Adds a Lines header counting the body lines. Returns (text, lines).
sub article {
    my ($headers, $body) = @_;
    $body =~ s/\n\z//;
    my $lines = () = $body =~ /\n/g;
    $lines++;
    my $text = '';
    $text .= "$_->[0]: $_->[1]\n" for @$headers;
    $text .= "Lines: $lines\n\n$body\n";
    return ($text, $lines);
}

# Offers articles 0 .. count-1, made by make(i) as (message-id, text), over
# `jobs` feeding connections at once; dies naming `who` when a feeder fails.
# Each feeder prints how many articles innd took and refused.
sub feed_parallel {
    my ($jobs, $count, $make, $who) = @_;
    my @kids;
    for my $w (0 .. $jobs - 1) {
        my $pid = fork // die "fork: $!\n";
        if ($pid == 0) {
            $| = 1;
            my $s = open_feed();
            my ($ok, $dup) = (0, 0);
            for (my $i = $w; $i < $count; $i += $jobs) {
                my ($mid, $art) = $make->($i);
                ihave($s, $mid, $art) eq 'ok' ? $ok++ : $dup++;
            }
            close_feed($s);
            print "$ok $dup\n";
            POSIX::_exit(0);
        }
        push @kids, $pid;
    }
    my $failed = 0;
    for (@kids) { waitpid($_, 0); $failed++ if $? != 0; }
    die "$who: $failed of $jobs feeders failed\n" if $failed;
}

1;

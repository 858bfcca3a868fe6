#!/usr/bin/perl
# The known article set of Tolvane's INN2 test server (see README.md).
#   seed-tests.pl            offer every article to innd over IHAVE (articles innd already
#                            has are refused as duplicates, so running it again adds nothing)
#   seed-tests.pl --manifest print the set as TSV (what seed-manifest.tsv holds)
# Deterministic: same Message-IDs, dates, subjects and yEnc payloads on every machine.
# On empty groups the articles get the numbers 1..N in the manifest's "number" column.
use strict;
use warnings;
use FindBin;
use lib $FindBin::Bin;
use InnFeed;
use MIME::Base64 ();
use MIME::QuotedPrint ();

my $PICTURES = 'alt.binaries.tolvane.pictures';
my $MISC     = 'alt.binaries.tolvane.misc';
my $TEXT     = 'alt.tolvane.text';
my $UUE      = 'alt.binaries.tolvane.uue';
my $PHOTOS   = 'alt.binaries.tolvane.photos';
my $YENC     = 'alt.binaries.tolvane.yenc';
my $DOMAIN   = 'seed.tolvane.test';
my $BASE     = 1709294400;    # Fri, 01 Mar 2024 12:00:00 +0000

my @POSTERS = ('Tolvane Tester <tester@tolvane.test>',
               'Picture Poster <pictures@example.invalid>',
               '=?UTF-8?Q?Anna_M=C3=A4kinen?= <anna@example.invalid>');

my @articles;    # hashes: group mid subject from date headers body + yEnc facts
my %count;

sub add_yenc_file {
    my (%f) = @_;
    my ($title, $name, $parts, $psize, $style, $group, $order) = @f{qw(title name parts psize style group order)};
    my $last = $parts == 1 ? $psize : int($psize * 2 / 3);
    my $size = $psize * ($parts - 1) + $last;
    my $data = InnFeed::pseudo_bytes(InnFeed::crc32($name), $size);
    my $crc = InnFeed::crc_hex(InnFeed::crc32($data));
    my @order = $order ? @$order : (1 .. $parts);
    for my $p (@order) {
        my $begin = ($p - 1) * $psize + 1;
        my $end = $p == $parts ? $size : $p * $psize;
        my $chunk = substr($data, $begin - 1, $end - $begin + 1);
        my $pcrc = InnFeed::crc_hex(InnFeed::crc32($chunk));
        my $subject;
        if ($style eq 'A') { $subject = "$title ($p/$parts) $name"; }
        elsif ($style eq 'B') { $subject = "$title - \"$name\" yEnc ($p/$parts)"; }
        else { $subject = sprintf '[%02d/10] %s - "%s" yEnc (%d/%d)', $f{index}, $title, $name, $p, $parts; }
        my $body;
        if ($parts == 1) {
            $body = "=ybegin line=128 size=$size name=$name\n" . InnFeed::yenc_lines($chunk, 128)
                  . "\n=yend size=$size crc32=$crc\n";
        } else {
            $body = "=ybegin part=$p total=$parts line=128 size=$size name=$name\n"
                  . "=ypart begin=$begin end=$end\n" . InnFeed::yenc_lines($chunk, 128)
                  . "\n=yend size=" . ($end - $begin + 1) . " part=$p pcrc32=$pcrc crc32=$crc\n";
        }
        (my $stem = lc $name) =~ s/[^a-z0-9]+/-/g;
        push @articles, { group => $group, subject => $subject, body => $body,
                          mid => "<$stem.part$p-of-$parts\@$DOMAIN>", poster => $f{poster} // 1,
                          file => $name, part => $p, parts => $parts, begin => $begin, end => $end,
                          size => $size, crc => $crc };
    }
}

sub add_text {
    my (%a) = @_;
    push @articles, { group => $a{group}, subject => $a{subject}, body => $a{body},
                      mid => "<$a{id}\@$DOMAIN>", poster => $a{poster} // 0,
                      refs => $a{refs}, mime => $a{mime} };
}

# --- alt.binaries.tolvane.pictures: 10 files, 30 parts -------------------------------------
my @pics = (
    ['Tree',        'tree.jpg',        3, 7680, 'A'],
    ['Lake',        'lake.jpg',        3,  200, 'B'],
    ['Mountain',    'mountain.jpg',    4, 3840, 'C'],
    ['River',       'river.jpg',       2,  200, 'A'],
    ['Forest',      'forest.jpg',      5, 8000, 'B', [2, 1, 3, 5, 4]],    # posted out of order
    ['Beach',       'beach.jpg',       1,  300, 'A'],
    ['City lights', 'city lights.jpg', 3, 7680, 'C'],
    ['Desert',      'desert.jpg',      2, 1000, 'B'],
    ['Glacier',     'glacier.jpg',     6,  200, 'A'],
    ['Canyon',      'canyon.jpg',      1, 9000, 'C'],
);
my $i = 0;
for my $p (@pics) {
    $i++;
    add_yenc_file(title => $p->[0], name => $p->[1], parts => $p->[2], psize => $p->[3],
                  style => $p->[4], order => $p->[5], group => $PICTURES, index => $i,
                  poster => 1 + ($i % 2));
}

# --- alt.binaries.tolvane.misc: a RAR set with PAR2 files, an NFO, 3 text posts ------------
add_yenc_file(title => 'Holiday archive', name => 'holiday.part1.rar', parts => 2, psize => 6000,
              style => 'B', group => $MISC);
add_yenc_file(title => 'Holiday archive', name => 'holiday.part2.rar', parts => 2, psize => 6000,
              style => 'B', group => $MISC);
add_yenc_file(title => 'Holiday archive', name => 'holiday.par2', parts => 1, psize => 500,
              style => 'B', group => $MISC);
add_yenc_file(title => 'Holiday archive', name => 'holiday.vol00+01.par2', parts => 1, psize => 3000,
              style => 'B', group => $MISC);
add_yenc_file(title => 'Holiday archive', name => 'holiday.nfo', parts => 1, psize => 400,
              style => 'B', group => $MISC, poster => 0);
add_text(group => $MISC, id => 'misc.info', subject => 'Holiday archive - info (no attachments)',
         body => "The holiday archive is two RAR volumes plus PAR2 repair data.\n"
               . "Post by the Tolvane test seed.\n\nEnjoy.\n-- \nTolvane Tester\n");
add_text(group => $MISC, id => 'misc.info.reply', subject => 'Re: Holiday archive - info (no attachments)',
         refs => '<misc.info@seed.tolvane.test>', poster => 2,
         body => "Tolvane Tester wrote:\n> The holiday archive is two RAR volumes plus PAR2 repair data.\n\n"
               . "Thanks, all parts arrived here.\n");
add_text(group => $MISC, id => 'misc.request', subject => 'REQ: holiday.part2.rar part 2 again, please',
         poster => 1, body => join('', map { "Line $_ of a request that is just long enough.\n" } 1 .. 12));

# --- alt.tolvane.text: a short thread, a long post, dot-stuffing, MIME encoded-words --------
add_text(group => $TEXT, id => 'text.welcome', subject => 'Welcome to alt.tolvane.text',
         body => "This group holds plain text articles for Tolvane's tests.\n"
               . "Short post: five lines.\n\nRegards,\nTolvane Tester\n");
add_text(group => $TEXT, id => 'text.welcome.reply', subject => 'Re: Welcome to alt.tolvane.text',
         refs => '<text.welcome@seed.tolvane.test>', poster => 2,
         body => "Tolvane Tester wrote:\n> This group holds plain text articles for Tolvane's tests.\n\n"
               . "Three lines below start with a dot and must come back unchanged:\n"
               . ".single dot\n..two dots\n.\n"
               . "End of reply.\n");
add_text(group => $TEXT, id => 'text.long', subject => 'A long article about NNTP (80 lines)',
         body => join('', map { sprintf "%02d: The quick brown fox jumps over the lazy dog near the news server.\n", $_ } 1 .. 80));
add_text(group => $TEXT, id => 'text.long.reply', subject => 'Re: A long article about NNTP (80 lines)',
         refs => '<text.long@seed.tolvane.test>', poster => 1,
         body => "> 01: The quick brown fox\n\nAgreed.\nShort reply.\n-- \n");
add_text(group => $TEXT, id => 'text.utf8', subject => '=?UTF-8?Q?Gr=C3=BC=C3=9Fe_aus_Helsinki_=E2=80=93_h=C3=A4lsningar?=',
         poster => 2, mime => 1,
         body => "Gr\x{c3}\x{bc}\x{c3}\x{9f}e aus Helsinki.\nH\x{c3}\x{a4}lsningar fr\x{c3}\x{a5}n Tolvane.\n"
               . "Subject is an RFC 2047 encoded-word; body is UTF-8.\n\n\x{e2}\x{82}\x{ac} 5,00\n\n-- \nAnna\n");

# --- alt.binaries.tolvane.uue: uuencoded posts for body retrieval ----------------------------
# The encoded lines of a file (begin line, data, the "`" line, end line) are shared out over
# its parts in order. A preamble comes before the begin line of part 1; with cut => 1 every
# part is framed by CUT HERE lines. File sizes are chosen so that Pebble's last data line
# encodes 14 bytes and so begins with a full stop, which NNTP doubles on the wire.
sub add_uue_file {
    my (%f) = @_;
    my ($title, $name, $parts, $size) = @f{qw(title name parts size)};
    my $data = $f{data} // InnFeed::pseudo_bytes(InnFeed::crc32($name), $size);
    $size = length $data;
    my $crc = InnFeed::crc_hex(InnFeed::crc32($data));
    (my $enc = pack 'u', $data) =~ tr/ /`/;
    my @lines = ("begin 644 $name", split(/\n/, $enc), '`', 'end');
    my $per = int((@lines + $parts - 1) / $parts);
    (my $stem = lc $name) =~ s/[^a-z0-9]+/-/g;
    for my $p (1 .. $parts) {
        my @mine = splice(@lines, 0, $p == $parts ? scalar(@lines) : $per);
        next if $f{missing} && $p == $f{missing};  # a post whose part never came
        @mine = ('--- cut here ---', @mine, '--- CUT HERE ---') if $f{cut};
        my $body = join('', map { "$_\n" } @mine);
        $body = $f{preamble} . $body if $p == 1 && $f{preamble};
        push @articles, { group => $f{group} // $UUE, subject => $parts == 1 ? "$title $name" : "$title $name ($p/$parts)",
                          body => $body, mid => "<$stem.uue$p-of-$parts\@$DOMAIN>", poster => 1,
                          file => $name, part => $p, parts => $parts, size => $size, crc => $crc };
    }
}
add_uue_file(title => 'Sunrise', name => 'sunrise.jpg', parts => 3, size => 45 * 100 + 20,
             preamble => "A sunrise in three parts, uuencoded.\nSave all three, then decode.\n\n");
add_uue_file(title => 'Pebble', name => 'pebble.gif', parts => 1, size => 45 * 30 + 14);
add_uue_file(title => 'Notes', name => 'notes.zip', parts => 2, size => 45 * 50, cut => 1);

# Real pictures, made for these tests, in a group of their own: each must decode
# byte for byte and show in the image viewer.
sub picture {
    my ($name) = @_;
    my $path = "$FindBin::Bin/pictures/$name";
    open(my $in, '<:raw', $path) or die "cannot read $path: $!";
    local $/;
    return scalar <$in>;
}
add_uue_file(group => $PHOTOS, title => 'Harbour at dusk', name => 'harbour.jpg', parts => 1,
             data => picture('harbour.jpg'));
add_uue_file(group => $PHOTOS, title => 'Meadow', name => 'meadow.bmp', parts => 3, data => picture('meadow.bmp'));
add_uue_file(group => $PHOTOS, title => 'Dunes', name => 'dunes.tif', parts => 4, data => picture('dunes.tif'),
             preamble => "Four parts.\n\n");
add_uue_file(group => $PHOTOS, title => 'Lantern', name => 'lantern.pcx', parts => 2, data => picture('lantern.pcx'),
             cut => 1);
add_uue_file(group => $PHOTOS, title => 'Gap', name => 'gap.zip', parts => 3, size => 45 * 90, missing => 2);

# --- alt.binaries.tolvane.yenc: yEnc posts for body retrieval -------------------------------
# Every byte value occurs in every file: the data opens with 0..255 and goes on with
# pseudo-random bytes. Parts hold 3000 bytes (the last one less), lines 128 characters.
# With damage => p one data character of part p is changed after encoding, so that
# part's pcrc32 (and the file's crc32) no longer fit its data.
sub yenc_data {
    my ($name, $size) = @_;
    my $all = join('', map { chr } 0 .. 255);
    return substr($all . InnFeed::pseudo_bytes(InnFeed::crc32($name), $size), 0, $size);
}

sub damage_line {
    my ($line) = @_;
    for my $at (8 .. length($line) - 2) {
        next if substr($line, $at - 1, 2) =~ /=/;    # neither an escape nor an escaped character
        my $c = ord(substr($line, $at, 1));
        my $d = $c ^ 1;
        next if grep { $_ == $d } (0x00, 0x09, 0x0A, 0x0D, 0x20, 0x2E, 0x3D);
        substr($line, $at, 1) = chr($d);
        return $line;
    }
    die "no character to damage in a yEnc line\n";
}

sub add_yenc_post {
    my (%f) = @_;
    my ($subject, $name, $parts, $size) = @f{qw(subject name parts size)};
    my $psize = 3000;
    my $data = yenc_data($name, $size);
    my $crc = InnFeed::crc_hex(InnFeed::crc32($data));
    (my $stem = lc $name) =~ s/[^a-z0-9]+/-/g;
    for my $p (1 .. $parts) {
        my $begin = ($p - 1) * $psize + 1;
        my $end = $p == $parts ? $size : $p * $psize;
        my $chunk = substr($data, $begin - 1, $end - $begin + 1);
        my $pcrc = InnFeed::crc_hex(InnFeed::crc32($chunk));
        my @lines = split /\n/, InnFeed::yenc_lines($chunk, 128);
        $lines[1] = damage_line($lines[1]) if $f{damage} && $f{damage} == $p;
        my $body;
        if ($parts == 1) {
            $body = "=ybegin line=128 size=$size name=$name\n" . join("\n", @lines)
                  . "\n=yend size=$size crc32=$crc\n";
        } else {
            $body = "=ybegin part=$p total=$parts line=128 size=$size name=$name\n"
                  . "=ypart begin=$begin end=$end\n" . join("\n", @lines)
                  . "\n=yend size=" . ($end - $begin + 1) . " part=$p pcrc32=$pcrc crc32=$crc\n";
        }
        (my $text = $subject) =~ s/\{p\}/$p/;
        push @articles, { group => $YENC, subject => $text, body => $body,
                          mid => "<yenc.$stem.part$p-of-$parts\@$DOMAIN>", poster => 0,
                          file => $name, part => $p, parts => $parts, begin => $begin, end => $end,
                          size => $size, crc => $crc };
    }
}
add_yenc_post(subject => 'A single part "solo.bin" yEnc (1/1)', name => 'solo.bin', parts => 1, size => 2000);
add_yenc_post(subject => 'Three parts "trio.bin" yEnc ({p}/3)', name => 'trio.bin', parts => 3, size => 8000);
add_yenc_post(subject => '[1/2] - "duo1.bin" yEnc ({p}/2)', name => 'duo1.bin', parts => 2, size => 5000);
add_yenc_post(subject => '[2/2] - "duo2.bin" yEnc ({p}/2)', name => 'duo2.bin', parts => 2, size => 4500);
add_yenc_post(subject => 'Damaged part 2 "broken.bin" yEnc ({p}/2)', name => 'broken.bin', parts => 2,
              size => 5500, damage => 2);

# --- alt.binaries.tolvane.shortlast: a post whose last part is short -------------------------
# A uuencoded file in four parts, the last of them only its last data line, the "`" line and
# the end line: fewer lines than a LineMinimum of 20, as the last part of a real post often is.
my $SHORTLAST = 'alt.binaries.tolvane.shortlast';
{
    my $name = 'shortlast.bin';
    my $data = InnFeed::pseudo_bytes(InnFeed::crc32($name), 45 * 100 + 7);
    my $crc = InnFeed::crc_hex(InnFeed::crc32($data));
    (my $enc = pack 'u', $data) =~ tr/ /`/;
    my @lines = ("begin 644 $name", split(/\n/, $enc), '`', 'end');
    my @sizes = (34, 34, 33, 3);
    my $total = 0;
    $total += $_ for @sizes;
    die "shortlast: the parts hold $total of " . scalar(@lines) . " lines\n" unless $total == @lines;
    for my $p (1 .. @sizes) {
        my @mine = splice(@lines, 0, $sizes[$p - 1]);
        push @articles, { group => $SHORTLAST, subject => "Short last part $name ($p/" . @sizes . ")",
                          body => join('', map { "$_\n" } @mine), mid => "<shortlast.uue$p-of-4\@$DOMAIN>",
                          poster => 1, file => $name, part => $p, parts => scalar(@sizes),
                          size => length $data, crc => $crc };
    }
}

# --- alt.binaries.tolvane.mime: MIME attachments ---------------------------------------------
# A single-part base64 post, and a multipart/mixed one with a text part, a base64 picture under
# an RFC 2231 encoded name and a quoted-printable text file. Their files are in pictures/ and
# attachments/, which the tests compare byte for byte.
my $MIME = 'alt.binaries.tolvane.mime';
sub attachment {
    my ($path) = @_;
    open(my $in, '<:raw', "$FindBin::Bin/$path") or die "cannot read $path: $!";
    local $/;
    return scalar <$in>;
}
sub base64_lines { return MIME::Base64::encode_base64($_[0], "\n"); }
sub add_mime_post {
    my (%p) = @_;
    push @articles, { group => $MIME, subject => $p{subject}, body => $p{body}, mid => "<$p{id}\@$DOMAIN>",
                      poster => 2, mimeheaders => $p{headers}, file => $p{file}, part => 1, parts => 1,
                      size => length $p{data}, crc => InnFeed::crc_hex(InnFeed::crc32($p{data})) };
}
{
    my $dunes = attachment('pictures/dunes.tif');
    add_mime_post(id => 'mime.dunes', subject => 'Dunes as a MIME attachment - "dunes.tif" (1/1)',
                  file => 'dunes.tif', data => $dunes, body => base64_lines($dunes),
                  headers => [['Content-Type', 'image/tiff; name="dunes.tif"'],
                              ['Content-Transfer-Encoding', 'base64'],
                              ['Content-Disposition', 'attachment; filename="dunes.tif"']]);
    my $lantern = attachment('pictures/lantern.pcx');
    my $notes = attachment('attachments/kite-notes.txt');
    my $b = '----=_Tolvane_Seed_0002';
    my $body = "This is a multi-part message in MIME format.\n\n--$b\n"
             . "Content-Type: text/plain; charset=UTF-8\nContent-Transfer-Encoding: 7bit\n\n"
             . "Two attachments: a picture of the lantern and my kite notes.\n\n--$b\n"
             . "Content-Type: image/x-pcx\nContent-Transfer-Encoding: base64\n"
             . "Content-Disposition: attachment;\n filename*=UTF-8''lantern%20%E2%80%93%20night.pcx\n\n"
             . base64_lines($lantern) . "\n--$b\n"
             . "Content-Type: text/plain; charset=UTF-8; name=\"kite-notes.txt\"\n"
             . "Content-Transfer-Encoding: quoted-printable\n"
             . "Content-Disposition: attachment; filename=\"kite-notes.txt\"\n\n"
             . MIME::QuotedPrint::encode_qp($notes) . "\n--$b--\n";
    add_mime_post(id => 'mime.lantern-notes', subject => 'Lantern and kite notes - two attachments (1/1)',
                  file => "lantern \x{e2}\x{80}\x{93} night.pcx", data => $lantern, body => $body,
                  headers => [['Content-Type', "multipart/mixed;\n\tboundary=\"$b\""]]);
}

# --- build and number ------------------------------------------------------------------------
my $n = 0;
for my $a (@articles) {
    my $poster = $POSTERS[$a->{poster} % 3];
    my @h = (['Path', 'seed.tolvane.test!not-for-mail'],
             ['From', $poster],
             ['Newsgroups', $a->{group}],
             ['Subject', $a->{subject}],
             ['Date', InnFeed::rfc_date($BASE + 60 * $n)],
             ['Message-ID', $a->{mid}]);
    push @h, ['References', $a->{refs}] if $a->{refs};
    push @h, ['MIME-Version', '1.0'], ['Content-Type', 'text/plain; charset=UTF-8'],
             ['Content-Transfer-Encoding', '8bit'] if $a->{mime};
    push @h, ['MIME-Version', '1.0'], @{$a->{mimeheaders}} if $a->{mimeheaders};
    push @h, ['User-Agent', 'Tolvane INN2 test seed'];
    ($a->{text}, $a->{lines}) = InnFeed::article(\@h, $a->{body});
    $a->{number} = ++$count{$a->{group}};
    $n++;
}

if (@ARGV && $ARGV[0] eq '--manifest') {
    print join("\t", qw(group number message_id lines subject file part parts begin end file_size file_crc32)), "\n";
    for my $a (@articles) {
        print join("\t", $a->{group}, $a->{number}, $a->{mid}, $a->{lines}, $a->{subject},
                   map { $a->{$_} // '' } qw(file part parts begin end size crc)), "\n";
    }
    exit 0;
}
if (@ARGV && $ARGV[0] eq '--counts') {
    print "$_ $count{$_}\n" for sort keys %count;
    exit 0;
}

my $s = InnFeed::open_feed();
my ($ok, $dup) = (0, 0);
for my $a (@articles) {
    InnFeed::ihave($s, $a->{mid}, $a->{text}) eq 'ok' ? $ok++ : $dup++;
}
InnFeed::close_feed($s);
print "seed: $ok articles stored, $dup already there\n";

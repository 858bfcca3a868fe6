#!/usr/bin/env python3
"""Feeds big multi-part yEnc posts into a group over IHAVE on innd's Unix socket,
with several connections in parallel, for the bodies benchmark.

    seed-bench-yenc.py GROUP POSTS PARTS PART_BYTES [JOBS]

Deterministic: post f (1-based) is the file "bench<f>.bin" of PARTS * PART_BYTES
random bytes drawn from random.Random(9000 + f). Each article is one part in the
yEnc 1.3 form (=ybegin part= total= line= size= name=, =ypart begin= end=,
=yend size= part= pcrc32= crc32=), lines of 128 characters. Subject
"Bench yenc 000017 - bench000017.bin (2/20)", Message-ID
<yenc.f000017.p2of20@bench.tolvane.test>. Articles innd already has are refused
as duplicates, so a rerun only fills gaps. Prints "<stored> <duplicates>" once
for each connection.
"""
import os
import random
import re
import socket
import sys
import time
import zlib

SOCKET = os.environ.get("INN2_NNTPIN", "/run/news/nntpin")
LINE = 128
BASE = 1706745600  # Thu, 01 Feb 2024 00:00:00 +0000

SHIFT = bytes((b + 42) & 0xFF for b in range(256))
CRITICAL = re.compile(rb"[\x00\n\r=]")


def escape(match):
    return b"=" + bytes([(match.group()[0] + 64) & 0xFF])


def yenc_lines(data):
    """yEnc lines of about LINE characters: NUL, LF, CR and '=' always escaped,
    TAB and SPACE escaped at the start and the end of a line; an escape is never
    split over two lines. A leading '.' stays: the feed dot-stuffs it."""
    text = CRITICAL.sub(escape, data.translate(SHIFT))
    lines = []
    at = 0
    while at < len(text):
        end = min(at + LINE, len(text))
        if text[end - 1:end] == b"=":
            end += 1
        line = text[at:end]
        at = end
        if line[:1] in (b"\t", b" "):
            line = b"=" + bytes([line[0] + 64]) + line[1:]
        if line[-1:] in (b"\t", b" "):
            line = line[:-1] + b"=" + bytes([line[-1] + 64])
        lines.append(line)
    return lines


def rfc_date(when):
    return time.strftime("%a, %d %b %Y %H:%M:%S +0000", time.gmtime(when))


class Seed:
    def __init__(self, group, parts, part_bytes):
        self.group, self.parts, self.part_bytes = group, parts, part_bytes
        self.file, self.data, self.crc = 0, b"", 0

    def load(self, file):
        if file != self.file:
            self.file = file
            self.data = random.Random(9000 + file).randbytes(self.parts * self.part_bytes)
            self.crc = zlib.crc32(self.data)

    def article(self, index):
        """(Message-ID, article with CRLF line ends and dot-stuffed) of article `index` (0-based)."""
        file, part = index // self.parts + 1, index % self.parts + 1
        self.load(file)
        begin = (part - 1) * self.part_bytes
        piece = self.data[begin:begin + self.part_bytes]
        name = "bench%06d.bin" % file
        body = [
            b"=ybegin part=%d total=%d line=%d size=%d name=%s"
            % (part, self.parts, LINE, len(self.data), name.encode()),
            b"=ypart begin=%d end=%d" % (begin + 1, begin + len(piece)),
            *yenc_lines(piece),
            b"=yend size=%d part=%d pcrc32=%08x crc32=%08x" % (len(piece), part, zlib.crc32(piece), self.crc),
        ]
        mid = "<yenc.f%06d.p%dof%d@bench.tolvane.test>" % (file, part, self.parts)
        headers = [
            "Path: bench.tolvane.test!not-for-mail",
            "From: Bench Poster <poster@bench.tolvane.test>",
            "Newsgroups: " + self.group,
            "Subject: Bench yenc %06d - %s (%d/%d)" % (file, name, part, self.parts),
            "Date: " + rfc_date(BASE + 7 * index),
            "Message-ID: " + mid,
            "User-Agent: Tolvane INN2 bench seed",
            "Lines: %d" % len(body),
        ]
        lines = [h.encode() for h in headers] + [b""] + [b"." + l if l.startswith(b".") else l for l in body]
        return mid, b"\r\n".join(lines) + b"\r\n.\r\n"


class Feed:
    def __init__(self):
        self.sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        try:
            self.sock.connect(SOCKET)
        except OSError as e:
            sys.exit("cannot connect to innd's socket %s: %s (is innd running? run start.sh)" % (SOCKET, e))
        self.replies = self.sock.makefile("rb")
        greeting = self.reply()
        if not greeting.startswith("200"):
            sys.exit("innd on %s did not greet: %s" % (SOCKET, greeting))

    def reply(self):
        line = self.replies.readline()
        if not line:
            sys.exit("innd closed the connection")
        return line.decode("latin-1").rstrip("\r\n")

    def ihave(self, mid, wire):
        """True when innd stored the article, False when it had it already."""
        self.sock.sendall(b"IHAVE %s\r\n" % mid.encode())
        answer = self.reply()
        if answer.startswith("435"):
            return False
        if not answer.startswith("335"):
            sys.exit("IHAVE %s: unexpected answer '%s'" % (mid, answer))
        self.sock.sendall(wire)
        answer = self.reply()
        if answer.startswith("235"):
            return True
        if answer.startswith("437") and "uplicate" in answer:
            return False
        sys.exit("IHAVE %s: article rejected: '%s'" % (mid, answer))

    def close(self):
        self.sock.sendall(b"QUIT\r\n")
        self.sock.close()


def main():
    if len(sys.argv) < 5 or not all(a.isdigit() for a in sys.argv[2:]):
        sys.exit("usage: seed-bench-yenc.py GROUP POSTS PARTS PART_BYTES [JOBS]")
    group = sys.argv[1]
    posts, parts, part_bytes = (int(a) for a in sys.argv[2:5])
    jobs = int(sys.argv[5]) if len(sys.argv) > 5 else 4
    seed = Seed(group, parts, part_bytes)
    if "SEED_BENCH_PRINT" in os.environ:  # debugging: print article N and exit
        sys.stdout.buffer.write(seed.article(int(os.environ["SEED_BENCH_PRINT"]))[1])
        return
    # Each worker takes whole posts, so it draws each post's bytes once.
    children = []
    for worker in range(jobs):
        pid = os.fork()
        if pid == 0:
            feed_posts(worker, jobs, posts, seed)
            os._exit(0)
        children.append(pid)
    failed = sum(os.waitpid(pid, 0)[1] != 0 for pid in children)
    if failed:
        sys.exit("%d of %d feeding connections failed" % (failed, jobs))


def feed_posts(worker, jobs, posts, seed):
    connection = Feed()
    stored = duplicates = 0
    for file in range(worker, posts, jobs):
        for part in range(seed.parts):
            if connection.ihave(*seed.article(file * seed.parts + part)):
                stored += 1
            else:
                duplicates += 1
    connection.close()
    print(stored, duplicates, flush=True)


if __name__ == "__main__":
    main()

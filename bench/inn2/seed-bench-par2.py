#!/usr/bin/env python3
"""Feeds a par2 set of about 400 MB into a group over IHAVE on innd's Unix socket,
for the par2 benchmark.

    seed-bench-par2.py GROUP WORKDIR [JOBS]

Deterministic: eight data files "bigset-<n>.bin" of 50 MiB from random.Random(7000 + n),
and par2's own index and twelve recovery volumes of 10 blocks of 512,000 bytes each
("par2 create -s512000 -c120 -n12 -u"), made in WORKDIR and removed after. Every file
is a yEnc post of 768,000-byte parts (the form of seed-bench-yenc.py). One data part in
twenty (5 %) is posted with its data replaced by zero bytes under the CRCs of the true
data: it decodes damaged, its bytes lost as a missing article's are. Subject
'Bench par2 - "bigset-1.bin" yEnc (1/69)'. Prints "<stored> <duplicates>" once for each
connection.
"""
import importlib.util
import os
import random
import subprocess
import sys
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
spec = importlib.util.spec_from_file_location("seed_bench_yenc", os.path.join(HERE, "seed-bench-yenc.py"))
yenc = importlib.util.module_from_spec(spec)
spec.loader.exec_module(yenc)

FILES = 8
FILE_BYTES = 50 << 20
PART = 768000
LOST_EVERY = 20
BASE = 1709467200  # Sun, 03 Mar 2024 12:00:00 +0000


def make_set(workdir):
    os.makedirs(workdir, exist_ok=True)
    names = []
    for n in range(1, FILES + 1):
        name = "bigset-%d.bin" % n
        with open(os.path.join(workdir, name), "wb") as f:
            f.write(random.Random(7000 + n).randbytes(FILE_BYTES))
        names.append(name)
    subprocess.run(["par2", "create", "-q", "-q", "-s512000", "-c120", "-n12", "-u", "--", "bigset.par2", *names],
                   cwd=workdir, check=True, stdout=subprocess.DEVNULL)
    volumes = sorted(f for f in os.listdir(workdir) if f.startswith("bigset.vol"))
    return names, ["bigset.par2", *volumes]


def articles_of(group, workdir, name, lose, first_index):
    """(Message-ID, wire text) of each part of the file; with `lose` every LOST_EVERY-th part lost."""
    with open(os.path.join(workdir, name), "rb") as f:
        data = f.read()
    crc = zlib.crc32(data)
    parts = (len(data) + PART - 1) // PART
    stem = name.replace(".", "-").replace("+", "-").lower()
    out = []
    for part in range(1, parts + 1):
        begin = (part - 1) * PART
        piece = data[begin:begin + PART]
        index = first_index + part - 1
        sent = bytes(len(piece)) if lose and index % LOST_EVERY == LOST_EVERY // 2 else piece
        body = [
            b"=ybegin part=%d total=%d line=%d size=%d name=%s" % (part, parts, yenc.LINE, len(data), name.encode()),
            b"=ypart begin=%d end=%d" % (begin + 1, begin + len(piece)),
            *yenc.yenc_lines(sent),
            b"=yend size=%d part=%d pcrc32=%08x crc32=%08x" % (len(piece), part, zlib.crc32(piece), crc),
        ]
        mid = "<par2.%s.p%dof%d@bench.tolvane.test>" % (stem, part, parts)
        headers = [
            "Path: bench.tolvane.test!not-for-mail",
            "From: Bench Poster <poster@bench.tolvane.test>",
            "Newsgroups: " + group,
            'Subject: Bench par2 - "%s" yEnc (%d/%d)' % (name, part, parts),
            "Date: " + yenc.rfc_date(BASE + 7 * index),
            "Message-ID: " + mid,
            "User-Agent: Tolvane INN2 bench seed",
            "Lines: %d" % len(body),
        ]
        lines = [h.encode() for h in headers] + [b""] + [b"." + l if l.startswith(b".") else l for l in body]
        out.append((mid, b"\r\n".join(lines) + b"\r\n.\r\n"))
    return out


def main():
    if len(sys.argv) < 3:
        sys.exit("usage: seed-bench-par2.py GROUP WORKDIR [JOBS]")
    group, workdir = sys.argv[1], sys.argv[2]
    jobs = int(sys.argv[3]) if len(sys.argv) > 3 else 4
    data, par2 = make_set(workdir)
    files = [(name, True) for name in data] + [(name, False) for name in par2]
    children = []
    for worker in range(jobs):
        pid = os.fork()
        if pid == 0:
            feed = yenc.Feed()
            stored = duplicates = 0
            index = 0
            for k, (name, lose) in enumerate(files):
                parts = (os.path.getsize(os.path.join(workdir, name)) + PART - 1) // PART
                if k % jobs == worker:
                    for mid, wire in articles_of(group, workdir, name, lose, index):
                        if feed.ihave(mid, wire):
                            stored += 1
                        else:
                            duplicates += 1
                index += parts
            feed.close()
            print(stored, duplicates, flush=True)
            os._exit(0)
        children.append(pid)
    failed = sum(os.waitpid(pid, 0)[1] != 0 for pid in children)
    for name, _ in files:
        os.remove(os.path.join(workdir, name))
    os.rmdir(workdir)
    if failed:
        sys.exit("%d of %d feeding connections failed" % (failed, jobs))


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""Writes the text and RTF files that pelmora-stall-bench is run on into a folder (default: /tmp/preview-files).

text-*.txt   log-like lines of 60 to 200 characters
short-50M    lines of a few characters
line-2M.txt  one 2 MiB line with no break point
rtf-*.rtf    one paragraph of N alternating bold and plain runs ("\\b a\\b0 b" N times)
par-2M.rtf   two million empty paragraphs
"""
import os
import random
import sys

out = sys.argv[1] if len(sys.argv) > 1 else "/tmp/preview-files"
os.makedirs(out, exist_ok=True)
rng = random.Random(9)
words = ("request served from cache in ms user id session started error warning retry connection "
         "closed by peer upstream timeout payload bytes checksum mismatch queued worker thread").split()


def log_lines(size):
    chunks, total, n = [], 0, 0
    while total < size:
        line = "2026-12-12 22:%02d:%02d.%03d [%d] " % (n // 3600 % 60, n // 60 % 60, n % 1000, n % 17)
        line += " ".join(rng.choice(words) for _ in range(rng.randint(8, 30))) + "\n"
        chunks.append(line)
        total += len(line)
        n += 1
    return "".join(chunks).encode()[:size]


def write(name, data):
    with open(os.path.join(out, name), "wb") as f:
        f.write(data)


MB = 1000 * 1000
for size in (1, 10, 50):
    write("text-%dM.txt" % size, log_lines(size * MB))
write("short-50M.txt", b"".join(b"%d\n" % (i % 100000) for i in range(10 * MB))[: 50 * MB])
write("line-2M.txt", bytes(rng.choice(b"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/")
                           for _ in range(2 * 1024 * 1024)))
for runs, name in ((25000, "225K"), (100000, "900K"), (200000, "1.8M")):
    write("rtf-%s.rtf" % name, b"{\\rtf1 " + b"\\b a\\b0 b" * runs + b"}")
write("par-2M.rtf", b"{\\rtf1 " + b"\\par" * 2000000 + b"}")

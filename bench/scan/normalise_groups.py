#!/usr/bin/env python3
"""Reads duplicate groups as pelmora-scan and fdupes print them (each path on a line of its own, a blank line
between groups) and writes them as sets: one group a line, its paths sorted and separated by tabs, the groups
sorted. Paths are raw bytes; in the output a backslash, tab, line end and every other control byte is written as
a backslash escape, so any name (one with a line end in it, too) stands on one line and compares exactly.

A line end inside a name looks like the end of a path, so the input is split with the file system's help: the
paths are the split in which every path names an existing regular file (lstat, links not followed), taking the
shortest path first wherever more than one split would do. Run it in the folder the tool ran in."""
import os
import stat
import sys

MAX_LINES_PER_PATH = 64


def is_file(path, cache={}):
    if path not in cache:
        try:
            cache[path] = stat.S_ISREG(os.lstat(path).st_mode)
        except OSError:
            cache[path] = False
    return cache[path]


def split_groups(data):
    lines = data.split(b"\n")
    if lines and lines[-1] == b"":
        lines.pop()
    n = len(lines)
    # ok[i]: lines[i:] splits into paths and group ends (blank lines) with every path a regular file.
    ok = [False] * (n + 1)
    ok[n] = True
    for i in range(n - 1, -1, -1):
        if lines[i] == b"":
            ok[i] = ok[i + 1]
            continue
        for k in range(1, min(MAX_LINES_PER_PATH, n - i) + 1):
            if ok[i + k] and is_file(b"\n".join(lines[i:i + k])):
                ok[i] = True
                break
    if not ok[0]:
        # Files that went away since the tool listed them: take the lines as they are.
        sys.stderr.write("normalise_groups: some paths name no file; lines taken as paths\n")
        return [g.split(b"\n") for g in b"\n".join(lines).split(b"\n\n") if g]
    groups, current, i = [], [], 0
    while i < n:
        if lines[i] == b"":
            if current:
                groups.append(current)
            current, i = [], i + 1
            continue
        for k in range(1, min(MAX_LINES_PER_PATH, n - i) + 1):
            path = b"\n".join(lines[i:i + k])
            if ok[i + k] and is_file(path):
                current.append(path)
                i += k
                break
    if current:
        groups.append(current)
    return groups


def escape(path):
    out = bytearray()
    for b in path:
        if b == 0x5C:
            out += b"\\\\"
        elif b < 0x20 or b == 0x7F:
            out += b"\\x%02x" % b
        else:
            out.append(b)
    return bytes(out)


groups = split_groups(sys.stdin.buffer.read())
rows = sorted(b"\t".join(sorted(escape(p) for p in g)) for g in groups)
sys.stdout.buffer.write(b"".join(r + b"\n" for r in rows))

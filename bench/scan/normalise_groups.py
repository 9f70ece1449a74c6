#!/usr/bin/env python3
"""Reads duplicate groups (one path a line, a blank line between groups) and writes them as sets:
paths sorted inside each group joined by NUL, groups sorted, one group a line. Paths are raw bytes."""
import sys

groups, cur = [], []
for line in sys.stdin.buffer.read().split(b"\n"):
    if line:
        cur.append(line)
    elif cur:
        groups.append(b"\0".join(sorted(cur)))
        cur = []
if cur:
    groups.append(b"\0".join(sorted(cur)))
sys.stdout.buffer.write(b"".join(g + b"\n" for g in sorted(groups)))

#!/usr/bin/env python3
"""Builds the folder trees that the peer comparison scans, deterministically (fixed seeds).

  small  many small files (1 to 16 KiB) in many folders, about a tenth of them copies
  large  large files (8 to 96 MiB), in pairs and triples of copies and some without a twin
  late   files of one size that differ only in their last bytes, with some exact copies among them
  run    one huge size run: files of one size whose contents differ from the first byte, a few copies

Usage: make_trees.py DEST [TREE...]   (all trees when none is named; an existing tree is left as it is)
"""
import os
import random
import sys


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


def small(root, rng):
    files = 150_000
    originals = []
    for i in range(files):
        folder = os.path.join(root, "d%03d" % (i % 600), "s%02d" % (i % 7))
        if originals and rng.random() < 0.1:
            data = rng.choice(originals)
        else:
            data = rng.randbytes(rng.randint(1, 16) * 1024 - rng.randint(0, 1023))
            if len(originals) < 5000:
                originals.append(data)
        write(os.path.join(folder, "f%06d.dat" % i), data)


def large(root, rng):
    mib = 1024 * 1024
    n = 0
    for g in range(10):
        size = rng.randint(8, 96) * mib + rng.randint(0, 4095)
        data = rng.randbytes(size)
        copies = 1 if g % 4 == 3 else (3 if g % 3 == 0 else 2)
        for c in range(copies):
            write(os.path.join(root, "g%02d" % g, "copy%d.bin" % c), data)
            n += 1
    return n


def late(root, rng):
    size = 512 * 1024
    base = bytearray(rng.randbytes(size))
    for i in range(600):
        data = bytearray(base)
        tail = i // 3 if i % 5 == 0 else i  # every fifth file shares its tail with one or two others
        data[-4:] = tail.to_bytes(4, "little")
        write(os.path.join(root, "p%02d" % (i % 20), "late%04d.bin" % i), bytes(data))


def run(root, rng):
    size = 4096
    files = 40_000
    keep = []
    for i in range(files):
        if keep and rng.random() < 0.02:
            data = rng.choice(keep)
        else:
            data = rng.randbytes(size)
            if len(keep) < 1000:
                keep.append(data)
        write(os.path.join(root, "r%03d" % (i % 200), "same%05d.bin" % i), data)


TREES = {"small": small, "large": large, "late": late, "run": run}


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    dest = sys.argv[1]
    names = sys.argv[2:] or list(TREES)
    for name in names:
        root = os.path.join(dest, name)
        if os.path.isdir(root):
            continue
        rng = random.Random(name)
        TREES[name](root + ".building", rng)
        os.rename(root + ".building", root)
        print("built", root, file=sys.stderr)


if __name__ == "__main__":
    main()

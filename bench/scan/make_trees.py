#!/usr/bin/env python3
"""Builds the folder trees that the peer comparison scans, deterministically (fixed seeds).

  small  many small files (1 to 16 KiB) in many folders, about a tenth of them copies
  large  large files (8 to 96 MiB), in pairs and triples of copies and some without a twin
  late   files of one size that differ only in their last bytes, with some exact copies among them
  run    one huge size run: files of one size whose contents differ from the first byte, a few copies
  quad2k, quad10k  2,000 and 10,000 files of 12,342 bytes that share their first 512 bytes and differ before
         their second half (pictures with a common header), every 50th an exact copy
  quadbig  2,000 files of 128 KiB that share their first and last blocks and differ in between, every 50th
         an exact copy
  flat   300,000 files of 1 to 8 KiB in one folder, about a tenth of them copies
  million  1,000,000 files of 64 bytes to 4 KiB in 1,000 folders, about a tenth of them copies
  collide  2,000 files of 1 MiB made to collide: one random file with the CRC-64 polynomial added (XOR) into its
         last block at a different bit of each, so that every CRC of any stretch that holds the change (the
         first block, the first bytes to any depth, the last block, the whole file) is the same in all of
         them; every 50th an exact copy
  collidemid  the same, with the change anywhere past the first 64 KiB (files that differ at every depth)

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


def shared_ends(root, rng, files, size, tail):
    """Files of one size with equal first 512 bytes (and last 512 when tail), differing in between."""
    head = rng.randbytes(512)
    end = rng.randbytes(512) if tail else b""
    middle = size - len(head) - len(end)
    last = None
    for i in range(files):
        if i % 50 == 49:
            data = last
        else:
            body = bytearray(b"\0" * middle)
            at = rng.randrange(0, min(middle, size // 2 - 512))
            body[at:at + 8] = i.to_bytes(8, "little")
            data = head + bytes(body) + end
        write(os.path.join(root, "q%02d" % (i % 20), "pic%05d.jpg" % i), data)
        last = data


# The CRC-64 of foundation/Crc64.h (reflected, constant 0xA17870F5D4F51B49, no inversion) is linear: XOR-ing a
# multiple of its polynomial into a file, at any bit, changes no CRC of a stretch that holds the whole change.
# The polynomial as a bit string in the order the CRC reads bits (least significant first): x^64 first.
CRC64_POLYNOMIAL_BITS = 1 | (0xA17870F5D4F51B49 << 1)


def collide(root, rng, files, size, at_tail):
    base = rng.randbytes(size)
    last = None
    for i in range(files):
        if i % 50 == 49:
            data = last
        else:
            if at_tail:
                start, bit = size - 512, 2 * i % (512 * 8 - 65)
            else:
                start, bit = rng.randrange(64 * 1024, size - 16), rng.randrange(0, 64)
            span = (bit + 65 + 7) // 8
            old = int.from_bytes(base[start:start + span], "little")
            data = base[:start] + (old ^ (CRC64_POLYNOMIAL_BITS << bit)).to_bytes(span, "little") + \
                base[start + span:]
        write(os.path.join(root, "c%02d" % (i % 20), "crc%05d.bin" % i), data)
        last = data


def many(root, rng, files, folders, lo, hi):
    """files small files in folders folders (one when folders is 1), about a tenth of them copies."""
    originals = []
    for f in range(folders):
        os.makedirs(os.path.join(root, "d%04d" % f) if folders > 1 else root, exist_ok=True)
    for i in range(files):
        folder = os.path.join(root, "d%04d" % (i % folders)) if folders > 1 else root
        if originals and rng.random() < 0.1:
            data = rng.choice(originals)
        else:
            data = rng.randbytes(rng.randint(lo, hi))
            if len(originals) < 5000:
                originals.append(data)
        with open(os.path.join(folder, "f%07d.dat" % i), "wb") as f:
            f.write(data)


TREES = {
    "small": small,
    "large": large,
    "late": late,
    "run": run,
    "quad2k": lambda root, rng: shared_ends(root, rng, 2000, 12342, False),
    "quad10k": lambda root, rng: shared_ends(root, rng, 10000, 12342, False),
    "quadbig": lambda root, rng: shared_ends(root, rng, 2000, 128 * 1024, True),
    "flat": lambda root, rng: many(root, rng, 300_000, 1, 1024, 8192),
    "million": lambda root, rng: many(root, rng, 1_000_000, 1000, 64, 4096),
    "collide": lambda root, rng: collide(root, rng, 2000, 1024 * 1024, True),
    "collidemid": lambda root, rng: collide(root, rng, 2000, 1024 * 1024, False),
}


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

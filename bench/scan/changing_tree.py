#!/usr/bin/env python3
"""Scans a tree while another process keeps changing part of it, and checks what can be checked exactly.

The tree has two parts of the same file sizes and contents (copies, and files that differ in their last byte, at a
random byte or by a CRC-64 collision): S, never touched, and M, where a child process appends to, cuts short,
rewrites in place (putting the times back), renames, swaps (renameat2 RENAME_EXCHANGE of files and of folders,
and of links to S or / with folders and files of M), hard-links, deletes and recreates files for as long as the
scans run. Each scan must end (TIMEOUT seconds) with status 0 and no sanitizer report, and its groups, cut down to
the files of S, must be exactly the groups of identical files of S (by their bytes, one entry per inode), and no
file of S may be listed under another path. With a sanitizer build of pelmora-scan this is the stress test of the
scan under changes; LIMIT runs every scan with that many descriptors (prlimit).

Usage: changing_tree.py [-s PELMORA_SCAN] [--trees N] [--scans N] [--seed N] [--limit N] [--timeout S]
Exit status 1 on the first failure, whose tree is kept (its path is printed)."""
import argparse
import ctypes
import hashlib
import os
import random
import re
import shutil
import stat
import subprocess
import sys
import tempfile

POLY_BITS = 1 | (0xA17870F5D4F51B49 << 1)  # the CRC-64 polynomial, as XOR-ed into a file it keeps every CRC
SIZES = [4096, 65537, 300000, 1048576, 1048577, 2 * 1048576 + 3, 6 * 1048576 + 5]
ID = re.compile(rb"#(\d+)#$")
libc = ctypes.CDLL(None, use_errno=True)
SYS_RENAMEAT2, AT_FDCWD, RENAME_EXCHANGE = 316, -100, 2


def exchange(a, b):
    libc.syscall(SYS_RENAMEAT2, AT_FDCWD, a.encode(), AT_FDCWD, b.encode(), RENAME_EXCHANGE)


def variant(rng, base):
    data, n, k = bytearray(base), len(base), rng.random()
    if n < 16 or k < 0.4:
        return bytes(data) if n >= 16 else rng.randbytes(n)
    if k < 0.6:
        data[-1] ^= 1
    elif k < 0.8:
        bit = rng.randrange(8)
        span = (bit + 72) // 8
        at = rng.randrange(0, n - span + 1)
        old = int.from_bytes(data[at:at + span], "little")
        data[at:at + span] = (old ^ (POLY_BITS << bit)).to_bytes(span, "little")
    else:
        data[rng.randrange(n)] ^= 0x10
    return bytes(data)


def build(rng, root):
    bases = {s: rng.randbytes(s) for s in rng.sample(SIZES, rng.randint(1, 3))}
    n = 0
    for part, files, folders in (("S", rng.randint(10, 60), 8), ("M", rng.randint(40, 200), 20)):
        dirs = [os.path.join(root, part)]
        os.makedirs(dirs[0])
        for i in range(rng.randint(1, folders)):
            dirs.append(os.path.join(rng.choice(dirs), "%s%d" % (part.lower(), i)))
            os.mkdir(dirs[-1])
        if rng.random() < 0.3:  # a chain deeper than a lowered descriptor limit's window
            d = rng.choice(dirs)
            for i in range(rng.randint(20, 120)):
                d = os.path.join(d, "c%d" % i)
                os.mkdir(d)
            dirs.append(d)
        for i in range(files):
            n += 1
            with open(os.path.join(rng.choice(dirs), "f#%d#" % n), "wb") as f:
                f.write(variant(rng, bases[rng.choice(list(bases))]))
    s_files = [os.path.join(d, f) for d, _, fs in os.walk(os.path.join(root, "S")) for f in fs]
    for i in range(rng.randint(0, 3)):  # empty files and hard links in S, made before the scans
        n += 1
        open(os.path.join(root, "S", "e#%d#" % n), "wb").close()
        n += 1
        os.link(rng.choice(s_files), os.path.join(os.path.dirname(rng.choice(s_files)), "l#%d#" % n))
    return sorted(bases)


def mutate(seed, root, sizes):
    rng = random.Random(seed)
    parent = os.getppid()
    m = os.path.join(root, "M")
    n = 10 ** 9

    def listing():  # files and folders of M, never a link (a write through one would reach S)
        files, dirs = [], [m]
        for d, ds, fs in os.walk(m):
            dirs += [os.path.join(d, x) for x in ds if not os.path.islink(os.path.join(d, x))]
            files += [os.path.join(d, x) for x in fs if not os.path.islink(os.path.join(d, x))]
        return files, dirs

    files, dirs = listing()
    for ops in range(10 ** 7):
        if ops % 200 == 0 or not files:
            files, dirs = listing()
            if not files:
                n += 1
                open(os.path.join(m, "f#%d#" % n), "wb").write(os.urandom(sizes[0]))
                continue
        f, op = rng.choice(files), rng.randrange(14)
        n += 1
        try:
            if op == 0:
                with open(f, "ab") as h:
                    h.write(b"x" * rng.randint(1, 5000))
            elif op == 1:
                os.truncate(f, rng.choice([0, 1, 100, 4096]))
            elif op in (2, 11):  # a byte changed in place; for 2 the times put back (only the change time tells)
                st = os.stat(f)
                fd = os.open(f, os.O_WRONLY)
                if st.st_size:
                    os.pwrite(fd, os.urandom(1), rng.randrange(st.st_size))
                os.close(fd)
                if op == 2:
                    os.utime(f, ns=(st.st_atime_ns, st.st_mtime_ns))
            elif op == 3:
                exchange(f, rng.choice(files))
            elif op == 4 and len(dirs) > 2:
                exchange(*rng.sample(dirs[1:], 2))
                files, dirs = listing()
            elif op == 5:
                os.link(f, os.path.join(rng.choice(dirs), "h#%d#" % n))
            elif op == 6:
                os.unlink(f)
                files.remove(f)
            elif op == 7:
                os.unlink(f)
                open(f, "wb").write(os.urandom(rng.choice(sizes)))
            elif op == 8:
                g = os.path.join(rng.choice(dirs), "r#%d#" % n)
                os.rename(f, g)
                files[files.index(f)] = g
            elif op == 9:
                g = os.path.join(rng.choice(dirs), "n#%d#" % n)
                open(g, "wb").write(os.urandom(rng.choice(sizes)))
                files.append(g)
            elif op == 10 and len(dirs) > 2:
                a, b = rng.choice(dirs[1:]), rng.choice(dirs)
                if not (b + "/").startswith(a + "/"):
                    os.rename(a, os.path.join(b, "mv%d" % n))
                    files, dirs = listing()
            elif op in (12, 13):
                link = os.path.join(rng.choice(dirs), "ln%d" % n)
                os.symlink(rng.choice([os.path.join(root, "S"), "/", rng.choice(SFILES)]), link)
                victim = rng.choice(dirs[1:]) if op == 12 and len(dirs) > 1 else f
                exchange(link, victim)
                if rng.random() < 0.5:
                    exchange(link, victim)
                files, dirs = listing()
        except OSError:
            files, dirs = listing()
        if os.path.exists(os.path.join(root, "stop")) or os.getppid() != parent:
            return


def oracle(folder):
    """id -> (device, inode) of the regular files under folder, and their groups of equal bytes (as inode sets)."""
    ids, by = {}, {}
    for d, _, fs in os.walk(folder):
        for f in fs:
            p = os.path.join(d, f)
            st = os.lstat(p)
            if not stat.S_ISREG(st.st_mode):
                continue
            key = (st.st_dev, st.st_ino)
            ids[int(ID.search(os.fsencode(f)).group(1))] = key
            with open(p, "rb") as h:
                by.setdefault(hashlib.sha256(h.read()).digest(), set()).add(key)
    return ids, {frozenset(s) for s in by.values() if len(s) >= 2}


def check(root, out, ids, truth):
    prefix = os.path.join(root, "S").encode() + b"/"
    problems, groups, seen = [], set(), set()
    for block in out.split(b"\n\n"):
        keys = []
        for line in filter(None, block.split(b"\n")):
            m = ID.search(line)
            if line.startswith(prefix):
                keys.append(ids.get(int(m.group(1))) if m else None)
            elif m and int(m.group(1)) in ids:
                problems.append("a file of S listed as %r" % line)
        if None in keys or len(set(keys)) != len(keys) or seen & set(keys):
            problems.append("a file of S unknown, twice in a group or in two groups: %r" % block[:300])
        seen |= set(keys)
        if len(keys) >= 2:
            groups.add(frozenset(keys))
    if groups != truth:
        problems.append("groups of S: %d extra, %d missing" % (len(groups - truth), len(truth - groups)))
    return problems


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    ap = argparse.ArgumentParser()
    ap.add_argument("-s", dest="scan", default=os.path.join(here, "../../build/bench/pelmora-scan"))
    ap.add_argument("--trees", type=int, default=20)
    ap.add_argument("--scans", type=int, default=30)
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--limit", type=int, default=0)
    ap.add_argument("--timeout", type=float, default=120)
    a = ap.parse_args()
    global SFILES
    for t in range(a.trees):
        seed = a.seed + t
        root = tempfile.mkdtemp(prefix="pelmora-changing-")
        rng = random.Random(seed)
        sizes = build(rng, root)
        SFILES = [os.path.join(d, f) for d, _, fs in os.walk(os.path.join(root, "S")) for f in fs]
        ids, truth = oracle(os.path.join(root, "S"))
        child = os.fork()
        if child == 0:
            mutate(seed, root, sizes)
            os._exit(0)
        failure = None
        for k in range(a.scans):
            cmd = ([shutil.which("prlimit"), "--nofile=%d" % a.limit] if a.limit else []) + [a.scan, "--include-hidden", root]
            try:
                r = subprocess.run(cmd, capture_output=True, timeout=a.timeout)
            except subprocess.TimeoutExpired:
                failure = "scan %d took over %g s" % (k, a.timeout)
                break
            if r.returncode != 0 or b"Sanitizer" in r.stderr or b"runtime error" in r.stderr:
                failure = "scan %d: status %d\n%s" % (k, r.returncode, r.stderr.decode(errors="replace")[-3000:])
                break
            problems = check(root, r.stdout, ids, truth)
            if problems:
                failure = "scan %d: %s" % (k, "\n".join(problems[:5]))
                break
        open(os.path.join(root, "stop"), "w").close()
        os.waitpid(child, 0)
        if failure:
            print("tree %d (seed %d, kept at %s) %s" % (t, seed, root, failure))
            sys.exit(1)
        shutil.rmtree(root)
        print("tree %d: %d scans right" % (t, a.scans), flush=True)


main()

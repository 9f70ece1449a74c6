#!/usr/bin/python3
"""A read-only view of a folder whose reads can be held, as a stalled network mount holds them.

Usage (as root, or with fusermount): held-read-fs.py SOURCE MOUNT HOLD_FROM CONTROL
Every read of a file under MOUNT that reaches byte HOLD_FROM or further waits while the file CONTROL exists;
removing CONTROL lets the waiting reads go on. Runs in the foreground until unmounted (umount MOUNT).

For example, a sound that plays and then stops getting data, under the stall benchmark:
    held-read-fs.py /tmp/sounds /tmp/held 400000 /tmp/hold & touch /tmp/hold
    SDL_AUDIODRIVER=dummy QT_QPA_PLATFORM=offscreen pelmora-stall-bench --settle 6000 /tmp/held/song.wav
A process whose thread waits in such a read cannot end before the read does (the kernel waits for the answer).
Needs python3-fusepy.
"""
import os
import sys
import time

import fusepy


class HeldReads(fusepy.Operations):
    def __init__(self, root, hold_from, control):
        self.root, self.hold_from, self.control = root, hold_from, control

    def _path(self, path):
        return os.path.join(self.root, path.lstrip("/"))

    def getattr(self, path, fh=None):
        st = os.lstat(self._path(path))
        keys = ("st_mode", "st_size", "st_uid", "st_gid", "st_nlink", "st_atime", "st_mtime", "st_ctime")
        return {k: getattr(st, k) for k in keys}

    def readdir(self, path, fh):
        return [".", ".."] + os.listdir(self._path(path))

    def open(self, path, flags):
        return os.open(self._path(path), os.O_RDONLY)

    def read(self, path, size, offset, fh):
        if offset + size > self.hold_from:
            while os.path.exists(self.control):
                time.sleep(0.05)
        return os.pread(fh, size, offset)

    def release(self, path, fh):
        os.close(fh)


if __name__ == "__main__":
    if len(sys.argv) != 5:
        sys.exit(__doc__)
    source, mount, hold_from, control = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4]
    # direct_io: every read reaches read() above, none is served from the page cache.
    fusepy.FUSE(HeldReads(source, hold_from, control), mount, foreground=True, ro=True, direct_io=True)

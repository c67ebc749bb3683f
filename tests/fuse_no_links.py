# SPDX-License-Identifier: MIT
"""A FUSE file system that passes every call on to a folder, but says that
every file has no link at all, as some FUSE file systems do: a run on it
must not take its report for deleted while the report is there.

usage: fuse_no_links.py FOLDER MOUNT_POINT  (stays in the foreground)
Needs fusepy (Debian: python3-fusepy) and /dev/fuse.
"""

import errno
import os
import sys

import fusepy


class NoLinks(fusepy.Operations):
    def __init__(self, root):
        self.root = root

    def real(self, path):
        return os.path.join(self.root, path.lstrip("/"))

    def getattr(self, path, fh=None):
        try:
            status = os.fstat(fh) if fh is not None else os.lstat(self.real(path))
        except OSError as e:
            raise fusepy.FuseOSError(e.errno)
        attributes = {key: getattr(status, key) for key in
                      ("st_mode", "st_size", "st_uid", "st_gid", "st_atime", "st_mtime", "st_ctime")}
        attributes["st_nlink"] = 0
        return attributes

    def readdir(self, path, fh):
        return [".", ".."] + os.listdir(self.real(path))

    def call(self, function, *arguments):
        try:
            return function(*arguments)
        except OSError as e:
            raise fusepy.FuseOSError(e.errno or errno.EIO)

    def create(self, path, mode, fi=None):
        return self.call(os.open, self.real(path), os.O_WRONLY | os.O_CREAT, mode)

    def open(self, path, flags):
        return self.call(os.open, self.real(path), flags)

    def read(self, path, size, offset, fh):
        return self.call(os.pread, fh, size, offset)

    def write(self, path, data, offset, fh):
        return self.call(os.pwrite, fh, data, offset)

    def truncate(self, path, length, fh=None):
        if fh is not None:
            return self.call(os.ftruncate, fh, length)
        return self.call(os.truncate, self.real(path), length)

    def unlink(self, path):
        return self.call(os.unlink, self.real(path))

    def rename(self, old, new):
        return self.call(os.rename, self.real(old), self.real(new))

    def mkdir(self, path, mode):
        return self.call(os.mkdir, self.real(path), mode)

    def flush(self, path, fh):
        return 0

    def release(self, path, fh):
        return self.call(os.close, fh)


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    fusepy.FUSE(NoLinks(sys.argv[1]), sys.argv[2], foreground=True, nothreads=True, raw_fi=False)

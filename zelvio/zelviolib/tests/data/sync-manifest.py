#!/usr/bin/env python3
"""Describes folder trees for the synchroniser's tests, independently of the code
under test.

  sync-manifest.py ROOT            one sorted line per entry below ROOT:
                                   path, type (d, f, l), and for a file its size,
                                   sha256 and last-write time in 100 ns steps; for a
                                   link its target. Trash folders at the top are
                                   left out.
  sync-manifest.py --contents ROOT...
                                   the sha256 of every regular file below the roots,
                                   trash folders included (but not the trash's own
                                   records), one per line.
"""
import hashlib
import os
import stat
import sys


def digest(path):
    h = hashlib.sha256()
    with open(path, "rb") as f:
        for block in iter(lambda: f.read(1 << 20), b""):
            h.update(block)
    return h.hexdigest()


def entries(root, skip_trash):
    for folder, dirs, files in os.walk(root, followlinks=False):
        if skip_trash and folder == root:
            dirs[:] = [d for d in dirs if not d.startswith(b".Trash")]
        for name in dirs + files:
            yield os.path.join(folder, name)


def manifest(root):
    lines = []
    for path in entries(root, True):
        rel = os.path.relpath(path, root).decode("utf-8", "backslashreplace")
        st = os.lstat(path)
        if stat.S_ISLNK(st.st_mode):
            lines.append("%s\tl\t%s" % (rel, os.readlink(path).decode("utf-8", "backslashreplace")))
        elif stat.S_ISDIR(st.st_mode):
            lines.append("%s\td" % rel)
        elif stat.S_ISREG(st.st_mode):
            lines.append("%s\tf\t%d\t%s\t%d" % (rel, st.st_size, digest(path), st.st_mtime_ns // 100))
        else:
            lines.append("%s\t?" % rel)
    return sorted(lines)


def contents(roots):
    lines = []
    for root in roots:
        for path in entries(root, False):
            if stat.S_ISREG(os.lstat(path).st_mode) and not path.endswith(b".trashinfo"):
                lines.append(digest(path))
    return sorted(lines)


def main(argv):
    args = [os.fsencode(a) for a in argv[1:]]
    if args and args[0] == b"--contents":
        out = contents(args[1:])
    else:
        out = manifest(args[0])
    sys.stdout.write("".join(line + "\n" for line in out))


if __name__ == "__main__":
    main(sys.argv)

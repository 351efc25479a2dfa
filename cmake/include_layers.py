#!/usr/bin/env python3
"""Checks that the include directives of a tree run one way between its folders.

    include_layers.py <root> <prefix> <folder>...

The folders, given from the lowest, are sub-folders of <root> whose headers are included
as "<prefix>/<folder>/<Header>.h". A file of one folder may include headers of its own
folder and of the folders before it, never of one after it. Prints every include that
runs the other way and exits 1 when there is one.
"""
import os
import re
import sys


def main():
    root, prefix, layers = sys.argv[1], sys.argv[2], sys.argv[3:]
    include = re.compile(r'^\s*#\s*include\s*"' + re.escape(prefix) + r'/([^/"]+)/')
    wrong = []
    for rank, layer in enumerate(layers):
        allowed = set(layers[: rank + 1])
        folder = os.path.join(root, layer)
        for dirpath, _, files in os.walk(folder):
            for name in sorted(files):
                path = os.path.join(dirpath, name)
                with open(path, encoding="utf-8", errors="replace") as f:
                    for number, line in enumerate(f, 1):
                        m = include.match(line)
                        if m and m.group(1) in layers and m.group(1) not in allowed:
                            wrong.append(f"{path}:{number}: {layer} includes {m.group(1)}: {line.strip()}")
    for line in wrong:
        print(line)
    return 1 if wrong else 0


if __name__ == "__main__":
    sys.exit(main())

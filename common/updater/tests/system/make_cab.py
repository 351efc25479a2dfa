#!/usr/bin/env python3
"""Writes an uncompressed Microsoft cabinet whose member names are taken as given,
for names no cabinet tool would write ("..", absolute, drive names, repeats, bytes
that are no UTF-8).
  make_cab.py <out.cab> [-x] [-l] <member-name>=<source-file> ...
-x marks the next member executable; -l stores its name without the UTF-8 flag.
"""
import os
import struct
import sys

BLOCK = 32768


def main():
    out, specs = sys.argv[1], sys.argv[2:]
    members = []
    flags = 0x80
    for spec in specs:
        if spec == "-x":
            flags |= 0x40
            continue
        if spec == "-l":
            flags &= ~0x80
            continue
        name, _, source = spec.rpartition("=")
        with open(source, "rb") as f:
            members.append((os.fsencode(name), f.read(), flags))
        flags = 0x80
    data = b"".join(body for _, body, _ in members)
    blocks = [data[i:i + BLOCK] for i in range(0, len(data), BLOCK)] or [b""]
    header_size, folder_size = 36, 8
    files = b""
    offset = 0
    for name, body, flags in members:
        # 2024-01-02 03:04:06, archive attribute and the flags.
        date = ((2024 - 1980) << 9) | (1 << 5) | 2
        time = (3 << 11) | (4 << 5) | 3
        files += struct.pack("<IIHHHH", len(body), offset, 0, date, time, 0x20 | flags) + name + b"\0"
        offset += len(body)
    files_offset = header_size + folder_size
    data_offset = files_offset + len(files)
    data_blocks = b"".join(struct.pack("<IHH", 0, len(b), len(b)) + b for b in blocks)
    total = data_offset + len(data_blocks)
    header = struct.pack("<4sIIIIIBBHHHHH", b"MSCF", 0, total, 0, files_offset, 0, 3, 1, 1, len(members), 0, 1234, 0)
    folder = struct.pack("<IHH", data_offset, len(blocks), 0)
    with open(out, "wb") as f:
        f.write(header + folder + files + data_blocks)


if __name__ == "__main__":
    main()

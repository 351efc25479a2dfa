#!/usr/bin/env python3
"""Writes an uncompressed Microsoft cabinet whose member names are taken as given,
for names no cabinet tool would write ("..", absolute, drive names, repeats).
  make_cab.py <out.cab> <member-name>=<source-file> ...
"""
import struct
import sys

BLOCK = 32768


def main():
    out, specs = sys.argv[1], sys.argv[2:]
    members = []
    for spec in specs:
        name, _, source = spec.rpartition("=")
        with open(source, "rb") as f:
            members.append((name.encode("utf-8"), f.read()))
    data = b"".join(body for _, body in members)
    blocks = [data[i:i + BLOCK] for i in range(0, len(data), BLOCK)] or [b""]
    header_size, folder_size = 36, 8
    files = b""
    offset = 0
    for name, body in members:
        # 2024-01-02 03:04:06, archive attribute, UTF-8 name.
        date = ((2024 - 1980) << 9) | (1 << 5) | 2
        time = (3 << 11) | (4 << 5) | 3
        files += struct.pack("<IIHHHH", len(body), offset, 0, date, time, 0x20 | 0x80) + name + b"\0"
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

#!/usr/bin/env python3
"""Builds the byte form of remote file-system messages with struct, independently of
the C++ writers, and prints it as hex.

  wire_oracle.py getfiles_request PATH
  wire_oracle.py getfiles_reply none | getfiles_reply [NAME SIZE LW LA CR ATTR]...
  wire_oracle.py fileinfo NAME SIZE LW LA CR ATTR
  wire_oracle.py fileinfo_reply none | fileinfo_reply NAME SIZE LW LA CR ATTR [LINKTARGET]
  wire_oracle.py readfile_request HANDLE COUNT
  wire_oracle.py readfile_reply OK HEXDATA
  wire_oracle.py writefile_request HANDLE HEXDATA
  wire_oracle.py writefile_reply OK WRITTEN
  wire_oracle.py rename_request FROM TO [FLAGS]
  wire_oracle.py rename_reply OK [FLAGS]
  wire_oracle.py close_request HANDLE [FLAGS]
  wire_oracle.py close_reply OK [FLAGS [VOLUME]]
  wire_oracle.py flush_reply OK [COUNT [VOLUME ERROR]...]

Times are the 64-bit FILETIME values (100 ns since 1601); HEXDATA may be "-" for none.
"""
import struct
import sys


def text(value):
    data = value.encode("utf-16-le") + b"\0\0"
    return struct.pack("<I", len(data)) + data


def fileinfo(name, size, last_write, last_access, creation, attributes):
    return text(name) + struct.pack("<QQQQI", int(size), int(last_write), int(last_access),
                                    int(creation), int(attributes))


def raw(hexdata):
    return b"" if hexdata == "-" else bytes.fromhex(hexdata)


def main(args):
    kind, rest = args[0], args[1:]
    if kind == "getfiles_request":
        out = text(rest[0])
    elif kind == "getfiles_reply":
        if rest == ["none"]:
            out = struct.pack("<i", 0)
        else:
            entries = [rest[i:i + 6] for i in range(0, len(rest), 6)]
            out = struct.pack("<iI", 1, len(entries)) + b"".join(fileinfo(*e) for e in entries)
    elif kind == "fileinfo":
        out = fileinfo(*rest)
    elif kind == "fileinfo_reply":
        if rest == ["none"]:
            out = struct.pack("<i", 0)
        else:
            out = struct.pack("<i", 1) + fileinfo(*rest[:6]) + b"".join(text(t) for t in rest[6:])
    elif kind == "readfile_request":
        out = struct.pack("<II", int(rest[0]), int(rest[1]))
    elif kind == "readfile_reply":
        out = struct.pack("<i", int(rest[0])) + raw(rest[1])
    elif kind == "writefile_request":
        out = struct.pack("<I", int(rest[0])) + raw(rest[1])
    elif kind == "writefile_reply":
        out = struct.pack("<iI", int(rest[0]), int(rest[1]))
    elif kind == "rename_request":
        out = text(rest[0]) + text(rest[1]) + b"".join(struct.pack("<I", int(f)) for f in rest[2:])
    elif kind in ("rename_reply", "close_reply", "flush_reply"):
        out = struct.pack("<i", int(rest[0])) + b"".join(struct.pack("<I", int(f)) for f in rest[1:])
    elif kind == "close_request":
        out = b"".join(struct.pack("<I", int(f)) for f in rest)
    else:
        raise SystemExit("unknown message " + kind)
    sys.stdout.write(out.hex())


if __name__ == "__main__":
    main(sys.argv[1:])

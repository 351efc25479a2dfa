#!/usr/bin/python3
# Outside oracle for compressed payloads: reads and writes the single-buffer and
# multi-buffer payload forms with struct and the reference codecs (zlib module,
# python3-snappy, the zstd command), independently of the C++ code under test.
#
#   payload_oracle.py decode <zstd|zlib|snappy> <single|multi> <payload> <data-out>
#   payload_oracle.py encode <zstd|zlib|snappy> <chunks> <data> <payload-out>
#     chunks 0 writes the single-buffer form, n >= 1 the multi-buffer form.
#   payload_oracle.py raw-decode|raw-encode <zstd|zlib|snappy> <in> <out>
#   payload_oracle.py jobs <file>
#     runs each line of the file as one of the commands above (one start-up for all).
import struct
import subprocess
import sys
import zlib

import snappy


def zstd(args, data):
    return subprocess.run(["zstd", "-q", "-c"] + args, input=data, stdout=subprocess.PIPE, check=True).stdout


def raw_decode(alg, blob):
    if alg == "zlib":
        return zlib.decompress(blob)
    if alg == "snappy":
        return snappy.uncompress(blob)
    return zstd(["-d"], blob)


def raw_encode(alg, data):
    if alg == "zlib":
        return zlib.compress(data, 6)
    if alg == "snappy":
        return snappy.compress(data)
    return zstd(["-3"], data)


def decode_block(alg, block):
    (expected,) = struct.unpack_from("<I", block, 0)
    data = raw_decode(alg, block[4:])
    if len(data) != expected:
        raise SystemExit("length prefix %d, decoded %d" % (expected, len(data)))
    return data


def decode(alg, form, payload):
    if form == "single":
        return decode_block(alg, payload)
    out, pos = [], 0
    while pos < len(payload):
        (length,) = struct.unpack_from("<I", payload, pos)
        pos += 4
        if pos + length > len(payload):
            raise SystemExit("block overruns the payload")
        out.append(decode_block(alg, payload[pos:pos + length]))
        pos += length
    return b"".join(out)


def encode(alg, chunks, data):
    if chunks == 0:
        return struct.pack("<I", len(data)) + raw_encode(alg, data)
    piece = len(data) // chunks
    out = []
    for i in range(chunks):
        part = data[i * piece:] if i == chunks - 1 else data[i * piece:(i + 1) * piece]
        block = struct.pack("<I", len(part)) + raw_encode(alg, part)
        out.append(struct.pack("<I", len(block)) + block)
    return b"".join(out)


def run(args):
    cmd, alg = args[0], args[1]
    if cmd in ("raw-decode", "raw-encode"):
        src, dst = args[2], args[3]
        blob = open(src, "rb").read()
        result = raw_decode(alg, blob) if cmd == "raw-decode" else raw_encode(alg, blob)
    else:
        mode, src, dst = args[2], args[3], args[4]
        blob = open(src, "rb").read()
        result = decode(alg, mode, blob) if cmd == "decode" else encode(alg, int(mode), blob)
    open(dst, "wb").write(result)


if sys.argv[1] == "jobs":
    for line in open(sys.argv[2]):
        if line.strip():
            run(line.split())
else:
    run(sys.argv[1:])

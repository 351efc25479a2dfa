#!/usr/bin/env python3
"""Independent byte form of the wire primitives, for PrimitiveTest.

Prints one line per case: its name and the expected bytes in hex. The forms come
from Python's struct (little-endian, standard sizes) and its UTF-16LE and UTF-8
codecs, not from the C++ code under test.
"""
import struct


def text(t):
    if t is None:
        return struct.pack('<I', 0)
    data = (t + '\0').encode('utf-16-le')
    return struct.pack('<I', len(data)) + data


CASES = [
    ('int_1', struct.pack('<i', 1)),
    ('int_minus2', struct.pack('<i', -2)),
    ('int_min', struct.pack('<i', -2**31)),
    ('dword', struct.pack('<I', 0xDEADBEEF)),
    ('ushort', struct.pack('<H', 0x1234)),
    ('uint64', struct.pack('<Q', 0x0102030405060708)),
    ('large_integer', struct.pack('<q', -5)),
    ('filetime', struct.pack('<Q', 0x01D2000012345678)),
    ('point', struct.pack('<ii', -3, 7)),
    ('rect', struct.pack('<iiii', 1, -2, 3, -4)),
    ('enum', struct.pack('<i', 3)),
    ('string_null', text(None)),
    ('string_empty', text('')),
    ('string_ab', text('Ab')),
    ('string_umlaut_euro', text('Grüße €')),
    ('string_surrogates', text('\U0001F600x')),
    ('bytearray', struct.pack('<I', 3) + bytes([0, 1, 255])),
    ('utf8_nul', 'é€\U0001F600'.encode('utf-8') + b'\0'),
]

for name, data in CASES:
    print(name, data.hex())

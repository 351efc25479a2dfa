#!/usr/bin/env python3
"""Independent byte forms of the remote-display records, for WireFormTest and
BitmapConverterTest.

Prints one line per case: its name and the expected bytes in hex. The record layouts
are built with Python's struct (little-endian, standard sizes) and its UTF-16LE codec;
the packing of 4- and 2-bit images and the colour rules are written out here again,
not taken from the C++ code under test.
"""
import struct


def text(t):
    if t is None:
        return struct.pack('<I', 0)
    data = (t + '\0').encode('utf-16-le')
    return struct.pack('<I', len(data)) + data


def rect16(left, top, right, bottom):
    # Each coordinate travels as its low 16 bits, read back sign-extended.
    def s16(v):
        v &= 0xFFFF
        return v - 0x10000 if v >= 0x8000 else v
    return struct.pack('<hhhh', s16(left), s16(top), s16(right), s16(bottom))


def stride(width, depth):
    bits = 16 if depth == 15 else (8 if depth < 8 else depth)
    return (width * bits + 31) // 32 * 4


def image(width, height, depth, rows):
    """rows: a list of lists of pixel values (one per pixel)."""
    out = struct.pack('<III', width, height, depth)
    if depth >= 8:
        per = 2 if depth == 15 else depth // 8
        fmt = {1: 'B', 2: 'H', 4: 'I'}[per]
        body = b''
        for row in rows:
            data = b''.join(struct.pack('<' + fmt, p) for p in row)
            body += data + bytes(stride(width, depth) - len(data))
        return out + struct.pack('<I', len(body)) + body
    group = 2 if depth == 4 else 4
    for row in rows:
        full = width - width % group
        for i in range(0, full, group):
            out += bytes([sum(row[i + k] << (k * depth) for k in range(group))])
        out += bytes(row[full:])
    return out


def cursor(x, y, number):
    return struct.pack('<iiI', x, y, number)


CASES = [
    ('empty_change_set', struct.pack('<II', 0, 0)),
    ('cursor_change_set', struct.pack('<II', 1, 1) + cursor(-5, 1080, 32513) + struct.pack('<I', 0)),
    ('clipboard_change_set', struct.pack('<III', 1, 2, 1) + text('Grüße €') + struct.pack('<I', 0)),
    ('clipboard_null_change_set', struct.pack('<III', 1, 2, 1) + text(None) + struct.pack('<I', 0)),
    ('move_change_set', struct.pack('<III', 0, 1, 7) + struct.pack('<II', 1, 1)
     + struct.pack('<ii', 2, 0) + rect16(0, 1, 3, 2)),
    ('solid_change_set', struct.pack('<III', 0, 1, 7) + struct.pack('<II', 1, 3)
     + rect16(1, 1, 2, 2) + struct.pack('<I', 0x00FF8040)),
    ('image_depth4_3x1', image(3, 1, 4, [[1, 2, 3]])),
    ('image_depth4_5x2', image(5, 2, 4, [[15, 0, 7, 8, 9], [1, 14, 2, 13, 3]])),
    ('image_depth2_5x1', image(5, 1, 2, [[1, 2, 3, 0, 1]])),
    ('image_depth2_6x2', image(6, 2, 2, [[3, 2, 1, 0, 3, 3], [0, 1, 2, 3, 2, 1]])),
    ('image_depth8_3x2', image(3, 2, 8, [[1, 2, 3], [4, 5, 6]])),
    ('image_depth16_3x1', image(3, 1, 16, [[0xF800, 0x07E0, 0x001F]])),
    ('display_rect_40000', rect16(40000, -1, 32767, -32768)),
    ('display_state_no_monitors', struct.pack('<i', 0) + cursor(100, 200, 32512)),
    ('display_state_one_monitor', struct.pack('<iIi', 1, 3, 1) + struct.pack('<iiii', -1920, 0, 0, 1080)
     + image(2, 2, 16, [[1, 2], [3, 0xFFFF]]) + cursor(-10, 5, 32649)),
    ('mouse_left_down', struct.pack('<IIiiI', 1, 0x0002, 320, 0, 0)),
    ('mouse_left_up', struct.pack('<IIiiI', 1, 0x0004, 320, 0, 0)),
    ('mouse_wheel_towards_user', struct.pack('<IIiiI', 1, 0x0800, -3, 70000, -120 & 0xFFFFFFFF)),
    ('key_a_down', struct.pack('<IIH', 2, 1, 0x41)),
    ('hardware_details', struct.pack('<I', 2)
     + struct.pack('<I', 1) + text('') + struct.pack('<I', 1) + text('')
     + struct.pack('<I', 1) + text('Radeon Ωmega') + struct.pack('<I', 2) + text('DELL U2415')),
]


# The colour rules, one pixel at a time.
def to32(depth, p):
    if depth == 2:
        return 0xFFFFFFFF if p == 3 else p * 0x404040
    if depth == 4:
        return 0xFFFFFFFF if p == 15 else p * 0x101010
    if depth == 8:
        if p == 255:
            return 0xFFFFFFFF
        if p == 0:
            return 0
        return ((p & 0xE0) * 65536 + (p & 0x1C) * 2048 + (p & 3) * 64) | 0x101010
    if depth == 15:
        return ((p >> 10) & 31) * 2**19 + ((p >> 5) & 31) * 2**11 + (p & 31) * 2**3
    if depth == 16:
        return ((p >> 11) & 31) * 2**19 + ((p >> 5) & 63) * 2**10 + (p & 31) * 2**3
    raise ValueError(depth)


def from32(depth, p):
    red, green, blue = (p >> 16) & 255, (p >> 8) & 255, p & 255
    if depth == 16:
        return (red >> 3) << 11 | (green >> 2) << 5 | blue >> 3
    if depth == 15:
        return (red >> 3) << 10 | (green >> 3) << 5 | blue >> 3
    if depth == 8:
        return (red >> 5) << 5 | (green >> 5) << 2 | blue >> 6
    if depth == 4:
        return (77 * red + 150 * green + 29 * blue) >> 12
    if depth == 2:
        return (77 * red + 150 * green + 29 * blue) >> 14
    raise ValueError(depth)


COLOURS = [0x00000000, 0x00FFFFFF, 0xFFFFFFFF, 0x00FF0000, 0x0000FF00, 0x000000FF, 0x00808080,
           0x00123456, 0xFF7F7F7F, 0x00F8FCF8, 0x00070307, 0x00A5C3E1, 0x80010203]

for name, data in CASES:
    print(name, data.hex())
for depth, values in [(2, range(4)), (4, range(16)), (8, range(256)),
                      (15, list(range(0, 0x8000, 0x111)) + [0x7FFF]),
                      (16, list(range(0, 0x10000, 0x123)) + [0xFFFF])]:
    for p in values:
        print('to32_%d_%x' % (depth, p), struct.pack('<I', to32(depth, p)).hex())
for depth in (16, 15, 8, 4, 2):
    for p in COLOURS:
        print('from32_%d_%x' % (depth, p), struct.pack('<I', from32(depth, p)).hex())

#!/usr/bin/env python3
"""Turns a 24/32-bit ZPixmap xwd dump (as `xwd -root` writes on Xvfb) into a PNG."""
import struct
import sys
import zlib


def convert(data):
    fields = struct.unpack('>25I', data[:100])
    header_size, _, pixmap_format, depth, width, height = fields[:6]
    byte_order, bits_per_pixel, bytes_per_line = fields[7], fields[11], fields[12]
    red_mask, green_mask, blue_mask = fields[14:17]
    ncolors = fields[19]
    if pixmap_format != 2 or bits_per_pixel not in (24, 32):
        sys.exit(f'unsupported xwd: format {pixmap_format}, {bits_per_pixel} bits per pixel')
    step = bits_per_pixel // 8
    pixels = data[header_size + 12 * ncolors:]
    order = '<' if byte_order == 0 else '>'

    def shift(mask):
        return (mask & -mask).bit_length() - 1

    rs, gs, bs = shift(red_mask), shift(green_mask), shift(blue_mask)
    rows = bytearray()
    for y in range(height):
        rows.append(0)
        line = pixels[y * bytes_per_line:y * bytes_per_line + step * width]
        for x in range(width):
            raw = line[x * step:(x + 1) * step]
            value = int.from_bytes(raw, 'little' if order == '<' else 'big')
            rows += bytes(((value & red_mask) >> rs, (value & green_mask) >> gs, (value & blue_mask) >> bs))

    def chunk(kind, body):
        return struct.pack('>I', len(body)) + kind + body + struct.pack('>I', zlib.crc32(kind + body))

    return (b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', width, height, 8, 2, 0, 0, 0)) +
            chunk(b'IDAT', zlib.compress(bytes(rows), 6)) + chunk(b'IEND', b''))


if __name__ == '__main__':
    with open(sys.argv[1], 'rb') as f:
        png = convert(f.read())
    with open(sys.argv[2], 'wb') as f:
        f.write(png)

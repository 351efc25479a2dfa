#!/usr/bin/env python3
"""Turns a 24/32-bit ZPixmap xwd dump (as `xwd -root` writes on Xvfb) into a PNG.

  xwd2png.py <in.xwd> <out.png> [<window.xwd> <x> <y>]...

Each further dump (`xwd -id` of a window a root picture shows black, such as a popup
menu or a message box drawn with an alpha channel) is laid over the first at x, y.
"""
import struct
import sys
import zlib


def pixels(data):
    """(width, height, rows of RGB bytes) of one dump."""
    fields = struct.unpack('>25I', data[:100])
    header_size, _, pixmap_format, depth, width, height = fields[:6]
    byte_order, bits_per_pixel, bytes_per_line = fields[7], fields[11], fields[12]
    red_mask, green_mask, blue_mask = fields[14:17]
    ncolors = fields[19]
    if pixmap_format != 2 or bits_per_pixel not in (24, 32):
        sys.exit(f'unsupported xwd: format {pixmap_format}, {bits_per_pixel} bits per pixel')
    step = bits_per_pixel // 8
    body = data[header_size + 12 * ncolors:]
    order = 'little' if byte_order == 0 else 'big'

    def shift(mask):
        return (mask & -mask).bit_length() - 1

    rs, gs, bs = shift(red_mask), shift(green_mask), shift(blue_mask)
    rows = []
    for y in range(height):
        line = body[y * bytes_per_line:y * bytes_per_line + step * width]
        row = bytearray()
        for x in range(width):
            value = int.from_bytes(line[x * step:(x + 1) * step], order)
            row += bytes(((value & red_mask) >> rs, (value & green_mask) >> gs, (value & blue_mask) >> bs))
        rows.append(row)
    return width, height, rows


def overlay(base, top, left, upper):
    width, height, rows = base
    top_width, top_height, top_rows = top
    for y in range(max(0, upper), min(height, upper + top_height)):
        x0, x1 = max(0, left), min(width, left + top_width)
        if x0 < x1:
            rows[y][3 * x0:3 * x1] = top_rows[y - upper][3 * (x0 - left):3 * (x1 - left)]


def png(image):
    width, height, rows = image

    def chunk(kind, body):
        return struct.pack('>I', len(body)) + kind + body + struct.pack('>I', zlib.crc32(kind + body))

    raw = b''.join(b'\x00' + bytes(row) for row in rows)
    return (b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', width, height, 8, 2, 0, 0, 0)) +
            chunk(b'IDAT', zlib.compress(raw, 6)) + chunk(b'IEND', b''))


def convert(data):
    return png(pixels(data))


if __name__ == '__main__':
    with open(sys.argv[1], 'rb') as f:
        image = pixels(f.read())
    extra = sys.argv[3:]
    for i in range(0, len(extra) - 2, 3):
        with open(extra[i], 'rb') as f:
            overlay(image, pixels(f.read()), int(extra[i + 1]), int(extra[i + 2]))
    with open(sys.argv[2], 'wb') as f:
        f.write(png(image))

#!/usr/bin/env python3
"""Checks that the remote view on one X screen shows another X screen.

Usage: compare-remote.py <viewer.xwd> <x> <y> <width> <height> <captured.xwd>

The view's client area (x, y, width, height on the viewer's root) shows the captured
screen fitted to it, keeping the aspect ratio and centred. Each pixel of the picture
is compared with the captured pixel it stands for (reduced to the 16 bits per pixel
the picture travels in); smooth scaling blends neighbours, so a pixel matches when it
lies between the captured pixels around its place. Exits 1 when fewer than
99% match, or when the captured screen is too plain for the check to mean anything.
"""
import struct
import sys


def read_xwd(path):
    data = open(path, 'rb').read()
    fields = struct.unpack('>25I', data[:100])
    header_size, _, pixmap_format, _, width, height = fields[:6]
    byte_order, bits_per_pixel, bytes_per_line = fields[7], fields[11], fields[12]
    masks = fields[14:17]
    ncolors = fields[19]
    if pixmap_format != 2 or bits_per_pixel not in (24, 32):
        sys.exit(f'unsupported xwd {path}')
    step = bits_per_pixel // 8
    pixels = data[header_size + 12 * ncolors:]
    shifts = [(m & -m).bit_length() - 1 for m in masks]
    order = 'little' if byte_order == 0 else 'big'
    rows = []
    for y in range(height):
        line = pixels[y * bytes_per_line:y * bytes_per_line + step * width]
        row = []
        for x in range(width):
            v = int.from_bytes(line[x * step:(x + 1) * step], order)
            row.append(tuple((v & m) >> s for m, s in zip(masks, shifts)))
        rows.append(row)
    return width, height, rows


def to565(c):
    r, g, b = c
    r5, g6, b5 = r >> 3, g >> 2, b >> 3
    return ((r5 << 3) | (r5 >> 2), (g6 << 2) | (g6 >> 4), (b5 << 3) | (b5 >> 2))


def fit(cw, ch, dw, dh):
    """The picture's place in the view (scaling mode 1)."""
    m = dh / dw
    w, h = min(cw, dw), min(ch, dh)
    if w < cw and h < ch:
        w, h = min(cw, int(ch / m)), min(ch, int(cw * m))
    if (w, h) != (dw, dh):
        if h > w * m:
            h = int(w * m)
        else:
            w = int(h / m)
    return (cw - w) // 2, (ch - h) // 2, w, h


def main():
    viewer, vx, vy, vw, vh, captured = sys.argv[1], *map(int, sys.argv[2:6]), sys.argv[6]
    _, _, view = read_xwd(viewer)
    dw, dh, screen = read_xwd(captured)
    screen = [[to565(c) for c in row] for row in screen]
    colours = {c for row in screen[::8] for c in row[::8]}
    if len(colours) < 4:
        sys.exit('the captured screen is too plain to compare')
    left, top, w, h = fit(vw, vh, dw, dh)
    total = matched = 0
    worst = []
    for py in range(h):
        sy = py * dh // h
        row = view[vy + top + py]
        for px in range(w):
            sx = px * dw // w
            got = row[vx + left + px]
            total += 1
            # Smooth scaling blends the captured pixels around the place: the view's
            # pixel lies between their darkest and lightest, channel by channel.
            near = [screen[ny][nx] for ny in (sy - 1, sy, sy + 1) if 0 <= ny < dh
                    for nx in (sx - 1, sx, sx + 1) if 0 <= nx < dw]
            ok = all(min(c[i] for c in near) - 24 <= got[i] <= max(c[i] for c in near) + 24 for i in range(3))
            if ok:
                matched += 1
            elif len(worst) < 5:
                worst.append((px, py, got, screen[sy][sx]))
    share = matched / total if total else 0
    print(f'{matched} of {total} pixels match ({share:.2%}); picture {w}x{h} at {left},{top} in the view')
    for px, py, got, want in worst:
        print(f'  view {px},{py}: {got}, captured {want}')
    sys.exit(0 if share >= 0.99 else 1)


if __name__ == '__main__':
    main()

#!/usr/bin/env python3
"""Tells whether a message box's picture shows an icon where the icon belongs.

  box-has-icon.py <box.xwd>

The box's text is black or grey on a light face, so the coloured pixels of its upper
left corner (above the row of buttons) are those of the icon. Exits 0 when there are
enough of them, 1 otherwise, and prints the count.
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from xwd2png import pixels  # noqa: E402

width, height, rows = pixels(open(sys.argv[1], 'rb').read())
coloured = 0
for y in range(min(height * 6 // 10, 120)):
    row = rows[y]
    for x in range(min(width, 120)):
        r, g, b = row[3 * x], row[3 * x + 1], row[3 * x + 2]
        if max(r, g, b) - min(r, g, b) > 80:
            coloured += 1
print(f'{coloured} coloured pixels in the icon corner of a {width}x{height} box')
sys.exit(0 if coloured >= 40 else 1)

#!/usr/bin/env python3
"""Prints the middle y of the selected row in a window's xwd dump: the band of rows
that the style's selection colour fills across at least <min width> pixels between
x0 and x1. Exits 1 when no row, or more than one band, is selected.

  selected-row.py <window.xwd> <x0> <x1> [<min width>]

A test that picked a row by typing its name (the view's keyboard search) finds with
this where the row lies, whatever other rows the machine put above it.
"""
import sys

from xwd2png import pixels

SELECTION = (48, 140, 198)  # the Fusion style's highlight
TOLERANCE = 12


def selected(pixel):
    return all(abs(a - b) <= TOLERANCE for a, b in zip(pixel, SELECTION))


def main():
    with open(sys.argv[1], 'rb') as f:
        width, _, rows = pixels(f.read())
    x0, x1 = int(sys.argv[2]), min(int(sys.argv[3]), width)
    least = int(sys.argv[4]) if len(sys.argv) > 4 else 40
    band = [y for y, row in enumerate(rows)
            if sum(selected(row[3 * x:3 * x + 3]) for x in range(x0, x1)) >= least]
    if not band or band[-1] - band[0] + 1 != len(band):
        sys.exit(f'no single selected row between x {x0} and {x1}: {band}')
    print((band[0] + band[-1]) // 2)


if __name__ == '__main__':
    main()

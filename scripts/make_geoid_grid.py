#!/usr/bin/python3
"""Writes the EGM96 15-minute geoid grid "WW15MGH.DAC" of the share folder.

Source: the EGM96 grid that Debian's proj-data ships as egm96_15.gtx (a 40-byte
big-endian header: south-west latitude, longitude, latitude and longitude
steps as doubles, row and column counts as int32; then float32 undulations in
metres, rows from south to north, columns from -180 degrees east).

Target: 721 rows x 1440 columns of big-endian int16 centimetres, no header;
row r holds latitude 90 - r/4, column c longitude c/4 east (0 to 359.75).

Usage: make_geoid_grid.py [SOURCE.gtx] [TARGET.DAC]
"""
import math
import struct
import sys

ROWS, COLS = 721, 1440


def lround(v):
    """Rounds half away from zero, as C's lround does."""
    return int(math.copysign(math.floor(abs(v) + 0.5), v))


def convert(source, target):
    with open(source, "rb") as f:
        data = f.read()
    lat0, lon0, dlat, dlon, rows, cols = struct.unpack(">ddddii", data[:40])
    if (lat0, lon0, dlat, dlon, rows, cols) != (-90.0, -180.0, 0.25, 0.25, ROWS, COLS):
        sys.exit(f"{source}: not the EGM96 15-minute grid ({lat0}, {lon0}, {dlat}, {dlon}, {rows}, {cols})")
    if len(data) != 40 + 4 * ROWS * COLS:
        sys.exit(f"{source}: {len(data)} bytes, expected {40 + 4 * ROWS * COLS}")
    values = struct.unpack(f">{ROWS * COLS}f", data[40:])
    out = bytearray()
    for r in range(ROWS):
        src_row = ROWS - 1 - r
        base = src_row * COLS
        row = [lround(100.0 * values[base + (c + COLS // 2) % COLS]) for c in range(COLS)]
        out += struct.pack(f">{COLS}h", *row)
    with open(target, "wb") as f:
        f.write(out)


if __name__ == "__main__":
    src = sys.argv[1] if len(sys.argv) > 1 else "/usr/share/proj/egm96_15.gtx"
    dst = sys.argv[2] if len(sys.argv) > 2 else "share/WW15MGH.DAC"
    convert(src, dst)

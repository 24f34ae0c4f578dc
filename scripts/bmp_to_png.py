#!/usr/bin/env python3
"""Turns uncompressed 24- or 32-bit BMP files (as the Windows screenshot program
writes them) into PNG files beside them, or into a folder given with --out.

    bmp_to_png.py [--out FOLDER] FILE.bmp...

Only the standard library: the PNG is written by hand (RGB, 8 bits a channel,
zlib-compressed rows without a filter).
"""
import argparse
import os
import struct
import sys
import zlib


def read_bmp(path):
    """(width, height, rows of RGB bytes, top row first)."""
    with open(path, "rb") as f:
        data = f.read()
    if data[:2] != b"BM":
        raise ValueError(f"{path}: not a BMP file")
    offset = struct.unpack_from("<I", data, 10)[0]
    header_size, width, height, planes, bits, compression = struct.unpack_from(
        "<IiiHHI", data, 14)
    if header_size < 40 or planes != 1 or bits not in (24, 32) or compression not in (0, 3):
        raise ValueError(f"{path}: only uncompressed 24- or 32-bit BMP files are read")
    top_down = height < 0
    height = abs(height)
    pixel_bytes = bits // 8
    stride = (width * pixel_bytes + 3) & ~3
    if offset + stride * height > len(data):
        raise ValueError(f"{path}: the file ends inside its pixels")
    rows = []
    for y in range(height):
        start = offset + stride * (y if top_down else height - 1 - y)
        row = bytearray(width * 3)
        for x in range(width):
            b, g, r = data[start + x * pixel_bytes:start + x * pixel_bytes + 3]
            row[x * 3:x * 3 + 3] = bytes((r, g, b))
        rows.append(bytes(row))
    return width, height, rows


def chunk(kind, payload):
    body = kind + payload
    return struct.pack(">I", len(payload)) + body + struct.pack(">I", zlib.crc32(body))


def write_png(path, width, height, rows):
    raw = b"".join(b"\x00" + row for row in rows)  # filter type 0 on every row
    header = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n")
        f.write(chunk(b"IHDR", header))
        f.write(chunk(b"IDAT", zlib.compress(raw, 9)))
        f.write(chunk(b"IEND", b""))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--out", help="folder for the PNG files (default: beside each BMP)")
    parser.add_argument("files", nargs="+")
    args = parser.parse_args()
    failed = False
    for path in args.files:
        try:
            width, height, rows = read_bmp(path)
        except (OSError, ValueError) as error:
            print(error, file=sys.stderr)
            failed = True
            continue
        name = os.path.splitext(os.path.basename(path))[0] + ".png"
        target = os.path.join(args.out or os.path.dirname(path), name)
        write_png(target, width, height, rows)
        print(target)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())

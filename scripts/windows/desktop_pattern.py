#!/usr/bin/python3
"""Writes the Windows desktop's background as a PNG: every pixel of the screen has a colour of its own, so a
copy that is shifted, mirrored, turned the wrong way or taken from the other monitor shows at once.

    desktop_pattern.py WIDTH HEIGHT OUT.png

Red and green are ramps of x and y that run up and down over each 256 pixels (smooth, so JPEG keeps them
close), blue counts the 256-pixel blocks: (red, blue) gives x back and (green, blue) gives y."""
import struct
import sys
import zlib


def ramp(v):
    return v & 255 if (v >> 8) % 2 == 0 else 255 - (v & 255)


def rows(width, height):
    blocks_y = (height + 255) // 256
    red = bytes(ramp(x) for x in range(width))
    for y in range(height):
        row = bytearray(3 * width)
        row[0::3] = red
        row[1::3] = bytes([ramp(y)]) * width
        row[2::3] = bytes((x >> 8) * blocks_y + (y >> 8) for x in range(width))
        yield bytes(row)


def png(width, height, data):
    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))

    header = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(data, 6)) + \
        chunk(b"IEND", b"")


def main():
    width, height, out = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3]
    if ((width + 255) // 256) * ((height + 255) // 256) > 256:
        sys.exit("desktop_pattern: too large for one blue byte per block")
    raw = b"".join(b"\0" + row for row in rows(width, height))
    with open(out, "wb") as f:
        f.write(png(width, height, raw))


if __name__ == "__main__":
    main()

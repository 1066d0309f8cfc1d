#!/usr/bin/env python3
"""Writes the pixels of a PNG (8-bit RGBA or RGB, not interlaced, as rsvg-convert makes them) as a
C++ source file defining irdesk::linux_backend::ProgramIconPixels() (platform/linux/program_icon.h):
the Linux build draws its own icon in the notification area with it.

usage: icon-pixels.py ICON.png OUTPUT.cpp
"""
import struct
import sys
import zlib


def read_png(path):
    with open(path, "rb") as f:
        data = f.read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        sys.exit(f"{path}: not a PNG file")
    at, idat, header = 8, b"", None
    while at < len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        body = data[at + 8:at + 8 + length]
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
        at += 12 + length
    width, height, depth, colour, _, _, interlace = header
    if depth != 8 or colour not in (2, 6) or interlace != 0:
        sys.exit(f"{path}: only 8-bit RGB or RGBA without interlacing is read")
    channels = 4 if colour == 6 else 3
    raw = zlib.decompress(idat)
    stride = width * channels
    rows, previous = [], bytearray(stride)
    for y in range(height):
        start = y * (stride + 1)
        kind, line = raw[start], bytearray(raw[start + 1:start + 1 + stride])
        for i in range(stride):
            left = line[i - channels] if i >= channels else 0
            up = previous[i]
            corner = previous[i - channels] if i >= channels else 0
            if kind == 1:
                line[i] = (line[i] + left) & 0xFF
            elif kind == 2:
                line[i] = (line[i] + up) & 0xFF
            elif kind == 3:
                line[i] = (line[i] + (left + up) // 2) & 0xFF
            elif kind == 4:
                p = left + up - corner
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - corner)
                line[i] = (line[i] + (left if pa <= pb and pa <= pc else up if pb <= pc else corner)) & 0xFF
        rows.append(line)
        previous = line
    rgba = bytearray()
    for line in rows:
        for x in range(width):
            pixel = line[x * channels:(x + 1) * channels]
            rgba += pixel if channels == 4 else pixel + b"\xff"
    return width, height, rgba


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    width, height, rgba = read_png(sys.argv[1])
    lines = [", ".join(str(b) for b in rgba[i:i + 24]) for i in range(0, len(rgba), 24)]
    with open(sys.argv[2], "w") as out:
        out.write("// Made by scripts/icon-pixels.py from the rendered icon: not to be edited.\n")
        out.write('#include "platform/linux/program_icon.h"\n\n')
        out.write("namespace irdesk::linux_backend {\nnamespace {\n\n")
        out.write("const unsigned char kRgba[] = {\n    " + ",\n    ".join(lines) + "};\n\n")
        out.write("}  // namespace\n\n")
        out.write(f"ProgramIcon ProgramIconPixels() {{ return {{{width}, {height}, kRgba}}; }}\n\n")
        out.write("}  // namespace irdesk::linux_backend\n")


main()

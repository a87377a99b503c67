#!/usr/bin/env python3
"""Writes the seed corpus of fuzz_image_size: tiny PNG and JPEG files built
here byte by byte, and cut copies of them. Rewrites corpus/image_size/."""
import os
import struct
import zlib

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus", "image_size")


def png(width, height):
    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))
    rows = b"".join(b"\x00" + bytes((x * 40 + y) & 0xFF for x in range(width)) for y in range(height))
    return (b"\x89PNG\r\n\x1a\n"
            + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 0, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(rows))
            + chunk(b"IEND", b""))


def segment(marker, body):
    return b"\xff" + bytes([marker]) + struct.pack(">H", len(body) + 2) + body


def jpeg(width, height, frame=0xC0, extra=b""):
    """A flat grey baseline JPEG: one-code Huffman tables, every block DC 0 and end of block."""
    blocks = ((width + 7) // 8) * ((height + 7) // 8)
    bits = 2 * blocks
    scan = bytes((bits + 7) // 8)
    if bits % 8:
        scan = scan[:-1] + bytes([(1 << (8 - bits % 8)) - 1])
    one_code = bytes([1] + [0] * 15) + b"\x00"
    return (b"\xff\xd8"
            + segment(0xE0, b"JFIF\x00\x01\x01\x00\x00\x01\x00\x01\x00\x00")
            + extra
            + segment(0xDB, b"\x00" + bytes([1] * 64))
            + segment(frame, struct.pack(">BHHB", 8, height, width, 1) + b"\x01\x11\x00")
            + segment(0xC4, b"\x00" + one_code)
            + segment(0xC4, b"\x10" + one_code)
            + segment(0xDA, b"\x01\x01\x00\x00\x3f\x00")
            + scan + b"\xff\xd9")


def main():
    os.makedirs(OUT, exist_ok=True)
    exif = segment(0xE1, b"Exif\x00\x00MM\x00\x2a\x00\x00\x00\x08\x00\x01\x01\x12\x00\x03\x00\x00\x00\x01\x00\x06\x00\x00\x00\x00\x00\x00")
    seeds = {
        "png_3x2.png": png(3, 2),
        "png_cut.png": png(5, 4)[:24],
        "png_cut_after_depth.png": png(3, 2)[:25],
        "jpeg_16x8.jpg": jpeg(16, 8),
        "jpeg_progressive_9x9.jpg": jpeg(9, 9, frame=0xC2),
        "jpeg_exif_rotated_8x24.jpg": jpeg(8, 24, extra=exif),
        "jpeg_cut.jpg": jpeg(16, 8)[:30],
    }
    for name, data in seeds.items():
        with open(os.path.join(OUT, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""Writes the loader's hostile files into this folder (they are committed;
run this to see how each is built or to make them again). Each breaks
FreeImage 3.18 when read in the program's own process."""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))


def psd_header(version, channels, height, width, depth, mode):
    return (b'8BPS' + struct.pack('>H', version) + b'\0' * 6 +
            struct.pack('>HIIHH', channels, height, width, depth, mode))


def tga(cmtype, itype, cmfirst, cmlen, cmsize, width, height, depth, descriptor, rest):
    return struct.pack('<BBBHHBHHHHBB', 0, cmtype, itype, cmfirst, cmlen, cmsize, 0, 0,
                       width, height, depth, descriptor) + rest


def pcx(width, height, bytes_per_line, planes, rest):
    header = (struct.pack('<BBBBHHHHHH', 10, 5, 1, 8, 0, 0, width - 1, height - 1, 72, 72) +
              b'\0' * 49 + bytes([planes]) + struct.pack('<HH', bytes_per_line, 1) + b'\0' * 58)
    return header + rest


FIXTURES = {
    # A 2 x 2 multichannel RLE picture with one channel: the reader
    # segfaults (56 bytes).
    'psd_header_segfault.psd':
        (psd_header(1, 1, 2, 2, 8, 7) + struct.pack('>III', 0, 0, 0) + struct.pack('>H', 1) +
         bytes.fromhex('e365d1be')).ljust(56, b'\0'),
    # A 1 x 1 RLE picture whose raw thumbnail resource claims 65535 x 65535:
    # FreeImage allocates 12 GB and fills it for many seconds.
    'psd_rle_1x1_huge_thumbnail.psd':
        psd_header(1, 3, 1, 1, 8, 3) + struct.pack('>I', 0) + struct.pack('>I', 40) +
        b'8BIM' + struct.pack('>H', 1036) + b'\0\0' + struct.pack('>I', 28) +
        struct.pack('>IIIIIIHH', 0, 0xFFFF, 0xFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 24, 1) +
        struct.pack('>I', 0) + struct.pack('>H', 1) + b'\0' * 6,
    # Colour-mapped RLE whose colour map starts at entry 255: written past
    # the 256-entry palette; glibc aborts then or later.
    'tga_colourmap_rle.tga':
        tga(1, 9, 255, 2, 16, 1, 100, 8, 0, bytes.fromhex(
            '3b316788e108100453c0df6fa8c101b3672233d46af1fcd384e029369734ecdce95c9ef795afc8647221411b')),
    # Colour-mapped without a colour map: the reader reads outside it.
    'tga_no_palette.tga': tga(0, 1, 0, 0, 0, 64, 64, 8, 0x20, bytes([200]) * 4096),
    # An icon whose bitmap header says -1 pixels wide: written past the heap.
    'ico_negative_width.ico':
        struct.pack('<HHH', 0, 1, 1) + struct.pack('<BBBBHHII', 16, 16, 0, 0, 1, 1, 64, 22) +
        struct.pack('<IiiHHIIiiII', 40, -1, 2, 1, 1, 0, 0, 0, 0, 0, 0) + b'\0' * 24,
    # 20000 pixels wide with 2 bytes a line: rows are read from far outside
    # the line buffer and show stray memory.
    'pcx_width_over_line.pcx': pcx(20000, 8, 2, 3, b'\x05' * 48),
}

if __name__ == '__main__':
    for name, data in FIXTURES.items():
        with open(os.path.join(HERE, name), 'wb') as out:
            out.write(data)

#!/usr/bin/env python3
# Rebuilds the snapshot seeds of the fuzz targets in this folder: blank 48K machines made here, not
# real files. The foundation's archive seeds hold the same snapshots.
from pathlib import Path

here = Path(__file__).resolve().parent


def z80_v1_blank():
    # The first header (PC 0x8000, SP 0xFF00, I 0x3F, the compression bit in byte 12), then
    # 48 KB of zeros as runs of 255 and the end marker.
    header = bytearray(30)
    header[6:8] = (0x8000).to_bytes(2, "little")
    header[8:10] = (0xFF00).to_bytes(2, "little")
    header[10] = 0x3F
    header[12] = 0x20
    body = bytearray()
    left = 49152
    while left:
        run = min(left, 255)
        body += bytes([0xED, 0xED, run, 0x00])
        left -= run
    return bytes(header) + bytes(body) + bytes([0x00, 0xED, 0xED, 0x00])


def sna_blank():
    # I 0x3F, SP 0xFF00, interrupt mode 1, then 48 KB of zeros.
    header = bytearray(27)
    header[0] = 0x3F
    header[23:25] = (0xFF00).to_bytes(2, "little")
    header[25] = 1
    return bytes(header) + bytes(49152)


if __name__ == "__main__":
    (here / "blank48.z80").write_bytes(z80_v1_blank())
    (here / "blank48.sna").write_bytes(sna_blank())

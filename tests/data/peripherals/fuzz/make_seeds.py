#!/usr/bin/env python3
# Rebuilds the DSK seeds of the floppy fuzz target in this folder: small images made here, not
# real disks. A standard image of two one-sector tracks, an extended two-sided image with an absent
# track, stored copies and short and long stored lengths, and a damaged copy of each.
from pathlib import Path

here = Path(__file__).resolve().parent


def track_block(track, side, sectors, filler, extended):
    # sectors: (R, N, stored length) each
    info = bytearray(256)
    info[0:12] = b"Track-Info\r\n"
    info[16], info[17] = track, side
    info[20] = sectors[0][1] if sectors else 2
    info[21], info[22], info[23] = len(sectors), 0x52, filler
    data = bytearray()
    for g, (r, n, stored) in enumerate(sectors):
        entry = 24 + 8 * g
        info[entry:entry + 4] = bytes([track, side, r, n])
        if extended:
            info[entry + 6:entry + 8] = stored.to_bytes(2, "little")
        data += bytes((r + k) & 0xFF for k in range(stored))
    return bytes(info + data)


def image(extended, tracks, sides, blocks, track_size=0):
    header = bytearray(256)
    if extended:
        header[0:34] = b"EXTENDED CPC DSK File\r\nDisk-Info\r\n"
    else:
        header[0:34] = b"MV - CPCEMU Disk-File\r\nDisk-Info\r\n"
    header[34:40] = b"seeds\0"
    header[48], header[49] = tracks, sides
    body = bytearray()
    for i, block in enumerate(blocks):
        if extended:
            padded = block + bytes(-len(block) % 256)
            header[52 + i] = len(padded) // 256
        else:
            padded = block + bytes(track_size - len(block))
        body += padded
    if not extended:
        header[50:52] = track_size.to_bytes(2, "little")
    return bytes(header + body)


standard = image(False, 2, 1, [track_block(t, 0, [(1, 2, 512)], 0xE5, False) for t in range(2)],
                 0x300)
extended = image(True, 2, 2, [
    track_block(0, 0, [(1, 2, 1536), (2, 2, 100), (3, 1, 300)], 0xAA, True),
    b"",
    track_block(1, 0, [(0xC1, 0, 128)], 0xE5, True),
    track_block(1, 1, [], 0xE5, True),
], 0)

(here / "standard.dsk").write_bytes(standard)
(here / "extended.dsk").write_bytes(extended)
(here / "standard-truncated.dsk").write_bytes(standard[:700])
damaged = bytearray(extended)
damaged[256 + 21] = 40  # a sector list past its Track-Info block
(here / "extended-damaged.dsk").write_bytes(bytes(damaged))

#!/usr/bin/env python3
"""Makes the seeds of the floppy_fdc fuzz target: a script of controller bytes, then a small DSK
image (2 tracks, 2 sides, 2 sectors of 128 bytes). The first byte is the script's length."""
import os

HERE = os.path.dirname(os.path.abspath(__file__))


def image():
    tracks, sides, sectors, n = 2, 2, 2, 0
    size = 128 << n
    track_size = 256 + sectors * size
    out = bytearray(256)
    out[0:34] = b"MV - CPCEMU Disk-File\r\nDisk-Info\r\n"
    out[48], out[49] = tracks, sides
    out[50:52] = track_size.to_bytes(2, "little")
    for t in range(tracks):
        for s in range(sides):
            block = bytearray(track_size)
            block[0:12] = b"Track-Info\r\n"
            block[16], block[17], block[20], block[21], block[22], block[23] = t, s, n, sectors, 0x2A, 0xE5
            for g in range(sectors):
                block[24 + 8 * g: 28 + 8 * g] = bytes([t, s, g + 1, n])
                for i in range(size):
                    block[256 + g * size + i] = (t * 7 + s * 3 + g * 11 + i) & 0xFF
            out += block
    return bytes(out)


def seed(name, script):
    assert len(script) <= 255
    with open(os.path.join(HERE, name), "wb") as f:
        f.write(bytes([len(script)]) + bytes(script) + image())


# Specify, Recalibrate, Sense Interrupt Status, Seek, Read ID, Read Data of both sides with MT,
# Read A Track, Sense Drive Status, an unknown command.
seed("reads.fdc", [0x03, 0xAF, 0x03, 0x07, 0x00, 0x08, 0x0F, 0x00, 0x01, 0x08, 0x4A, 0x00,
                   0xC6, 0x00, 0x01, 0x00, 0x01, 0x00, 0x02, 0x2A, 0x80,
                   0x42, 0x04, 0x01, 0x01, 0x01, 0x00, 0x02, 0x2A, 0x80, 0x04, 0x01, 0x1F])
# Write Data of one 128-byte sector, Format Track of two sectors, Scan Equal of the first.
seed("writes.fdc", [0x45, 0x00, 0x00, 0x00, 0x01, 0x00, 0x01, 0x2A, 0x80] + [0x5A] * 128 +
     [0x4D, 0x00, 0x00, 0x02, 0x2A, 0xE5, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x02, 0x00,
      0x51, 0x00, 0x00, 0x00, 0x01, 0x00, 0x01, 0x2A, 0x80] + [0xE5] * 16)

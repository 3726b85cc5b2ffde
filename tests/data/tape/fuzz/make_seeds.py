#!/usr/bin/env python3
# Rebuilds the tape seeds of the fuzz targets in this folder: small .tap images made here, not
# real tapes. A Spectrum program header with its data, a Jupiter ACE header with its data, and the
# damaged cases the reader must turn down or stop at.
from pathlib import Path

here = Path(__file__).resolve().parent


def spectrum_block(flag, body):
    block = bytes([flag]) + body
    checksum = 0
    for b in block:
        checksum ^= b
    return block + bytes([checksum])


def tap(blocks):
    out = bytearray()
    for block in blocks:
        out += len(block).to_bytes(2, "little") + block
    return bytes(out)


def spectrum_program():
    # 10 PRINT 1 as a program block, with its header (type 0, autostart line 10).
    line = bytes([0x00, 0x0A, 0x09, 0x00, 0xF5, 0x31, 0x0E, 0, 0, 1, 0, 0, 0x0D])
    header = bytes([0]) + b"fuzz      " + len(line).to_bytes(2, "little")
    header += (10).to_bytes(2, "little") + len(line).to_bytes(2, "little")
    return tap([spectrum_block(0x00, header), spectrum_block(0xFF, line)])


def jupiter_dictionary():
    # An ACE header block (26 bytes: type, name, length, start, and the rest) and its data.
    header = bytes([0x20]) + b"fuzz      " + (4).to_bytes(2, "little")
    header += (0x3C51).to_bytes(2, "little") + bytes(26 - 15)
    checksum = 0
    for b in header[:-1]:
        checksum ^= b
    header = header[:-1] + bytes([checksum])
    return tap([header, bytes([1, 2, 3, 4, 4])])


if __name__ == "__main__":
    program = spectrum_program()
    (here / "program.tap").write_bytes(program)
    (here / "dictionary.tap").write_bytes(jupiter_dictionary())
    # The data block's length runs past the end of the file.
    (here / "truncated.tap").write_bytes(program[:-4])
    # Both checksums wrong, and an empty block between them.
    broken = bytearray(program)
    broken[20] ^= 0xFF
    broken[-1] ^= 0xFF
    (here / "checksums.tap").write_bytes(bytes(broken[:21]) + bytes([0, 0]) + bytes(broken[21:]))

#!/usr/bin/env python3
# Rebuilds the ZX80 and ZX81 program-file seeds of the fuzz targets in this folder: small memory
# images made here. A ZX80 program, a ZX81 program with its display file, the same under a .p81
# name, and a ZX81 image cut short inside its system variables.
from pathlib import Path

here = Path(__file__).resolve().parent


def zx80_program():
    # 10 PRINT 0 after the 40 bytes of system variables; E_LINE ends the image.
    line = bytes([0x00, 0x0A, 0xF4, 0x1C, 0x76])
    end = 0x4028 + len(line)
    sysvars = bytearray(40)
    sysvars[0] = 0xFF
    sysvars[1] = 0x88
    sysvars[8:10] = end.to_bytes(2, "little")  # VARS
    sysvars[10:12] = (end + 1).to_bytes(2, "little")  # E_LINE, after the 0x80 ending VARS
    return bytes(sysvars) + line + bytes([0x80])


def zx81_program():
    # 10 PRINT 1 with its hidden number, a collapsed display file and the end of the variables.
    line = bytes([0x00, 0x0A, 0x0A, 0x00, 0xF5, 0x1D, 0x7E, 0x81, 0, 0, 0, 0, 0x76])
    d_file = 0x407D + len(line)
    display = bytes([0x76] * 25)
    vars_ = d_file + len(display)
    e_line = vars_ + 1
    sysvars = bytearray(116)
    sysvars[3:5] = d_file.to_bytes(2, "little")  # D_FILE
    sysvars[7:9] = vars_.to_bytes(2, "little")  # VARS
    sysvars[11:13] = e_line.to_bytes(2, "little")  # E_LINE
    return bytes(sysvars) + line + display + bytes([0x80])


name = bytes([0x2B, 0x3A, 0x3F, 0x3F | 0x80])  # FUZZ
(here / "program.o").write_bytes(zx80_program())
(here / "program.p").write_bytes(zx81_program())
(here / "named.p81").write_bytes(name + zx81_program())
(here / "truncated.p").write_bytes(zx81_program()[:12])

#!/usr/bin/env python3
# Rebuilds the snapshot seeds of the fuzz targets in this folder: blank 48K machines, a file with
# levels, trainers and custom data made here, not real files. The foundation's archive seeds hold
# the same snapshots.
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


def snx_blank():
    # "XSNA", the header length 37 (big-endian), the SNA register header, ten setting bytes, then
    # the 48 KB as one long fill of zeros.
    return b"XSNA" + bytes([0, 37]) + sna_blank()[:27] + bytes(10) + bytes([0xC0, 0x00, 0xFF, 0x00])


def slt_levels():
    # A version 3 Z80 part (48K, pages stored), the signature, a table of two levels and an entry
    # of another type, and the levels' ED ED packed data.
    header = bytearray(30 + 2 + 54)
    header[8:10] = (0xFF00).to_bytes(2, "little")
    header[30] = 54
    header[32:34] = (0x8000).to_bytes(2, "little")
    body = bytearray()
    for page in (8, 4, 5):
        body += bytes([0xFF, 0xFF, page]) + bytes(16384)
    levels = [bytes([1, 2, 0xED, 0xED, 10, 0x55, 3]), bytes([0xED, 0xED, 0xFF, 0xAA]) * 4]
    table = bytearray(b"\x00\x00\x00SLT")
    for kind, level, length in ((1, 1, len(levels[0])), (3, 7, 0), (1, 2, len(levels[1]))):
        table += kind.to_bytes(2, "little") + level.to_bytes(2, "little")
        table += length.to_bytes(4, "little")
    table += bytes(8)
    return bytes(header) + bytes(body) + bytes(table) + b"".join(levels)


def sp_blank():
    # "SP", length $C000 from $4000, SP $FF00, PC $8000, status IFF1 and IFF2, then 48 KB of zeros.
    header = bytearray(38)
    header[0:2] = b"SP"
    header[2:4] = (0xC000).to_bytes(2, "little")
    header[4:6] = (0x4000).to_bytes(2, "little")
    header[28:30] = (0xFF00).to_bytes(2, "little")
    header[30:32] = (0x8000).to_bytes(2, "little")
    header[36] = 0x25
    return bytes(header) + bytes(49152)


def ace_blank():
    # A 19K Jupiter ACE: zeros from 0x2000 to 0x7FFF with RAMTOP 0x8000 at 0x2080, SP 0x7F00 and
    # IX 0x3C00 in the register block at 0x2100, in ED runs of at most 240, then the end marker.
    image = bytearray(0x6000)
    image[0x80:0x82] = (0x8000).to_bytes(2, "little")
    image[0x110:0x112] = (0x3C00).to_bytes(2, "little")
    image[0x118:0x11A] = (0x7F00).to_bytes(2, "little")
    image[0x130] = 1
    out = bytearray()
    i = 0
    while i < len(image):
        b = image[i]
        n = 1
        while i + n < len(image) and n < 240 and image[i + n] == b:
            n += 1
        if n >= 3 or b == 0xED:
            out += bytes([0xED, n, b])
        else:
            out += bytes([b]) * n
        i += n
    return bytes(out) + bytes([0xED, 0x00])


def szx_printer_roll():
    # A 48K SZX header, a connected printer and a paper roll of two lines packed by zlib.
    import zlib

    def block(name, data):
        return name.ljust(4, b"\0") + len(data).to_bytes(4, "little") + data

    lines = bytes([0x01] + [0] * 30 + [0x80]) + bytes([0x49, 0x92, 0x24] * 10 + [0x49, 0x92])
    roll = (1).to_bytes(2, "little") + (2).to_bytes(2, "little")
    roll += len(lines).to_bytes(4, "little") + bytes(4) + zlib.compress(lines, 9)
    return b"ZXST\x01\x05\x01\x00" + block(b"ZXPR", bytes([1, 0])) + block(b"ZXPP", roll)


def pok_trainers():
    # Two trainers, one with a user value, and the end marker.
    return (b"NInfinite lives\r\nM 8 32768 0 0\r\nZ 8 32769 0 0\r\n"
            b"NStart level\nZ 0 49152 256 1\nY\n")


def creator_xml():
    # Custom data as this program's creator block writes it.
    return b"<Creator><Producer>tolcli</Producer><Build><Date>2024</Date></Build></Creator>"


if __name__ == "__main__":
    (here / "blank48.z80").write_bytes(z80_v1_blank())
    (here / "blank48.sna").write_bytes(sna_blank())
    (here / "blank48.snx").write_bytes(snx_blank())
    (here / "levels.slt").write_bytes(slt_levels())
    (here / "blank48.sp").write_bytes(sp_blank())
    (here / "trainers.pok").write_bytes(pok_trainers())
    (here / "blank19k.ace").write_bytes(ace_blank())
    (here / "creator.xml").write_bytes(creator_xml())
    (here / "printer48.szx").write_bytes(szx_printer_roll())

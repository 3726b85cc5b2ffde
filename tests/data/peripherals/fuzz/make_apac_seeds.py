#!/usr/bin/env python3
# Rebuilds the allophone pack seeds of the pack reader's fuzz target in this folder: small packs
# made here, not recordings. A pack of 64 short allophones, a header counting 200 whose table is
# cut short by the end of the file after 64 entries (their samples are the table's own bytes), and
# a header counting 63.
import struct
from pathlib import Path

here = Path(__file__).resolve().parent


def pack(count, reported=None, rate=8000):
    table_end = 12 + 8 * count + 8
    header = b"APC2" + struct.pack("<HHI", reported if reported is not None else count, rate, 0)
    table = b""
    samples = b""
    for i in range(count):
        table += struct.pack("<II", table_end + len(samples), 100 + i)
        samples += bytes((i * 4 + k) & 0xFF for k in range(i % 5 + 1))
    table += struct.pack("<II", table_end + len(samples), 0)
    return header + table + samples


(here / "valid.apac").write_bytes(pack(64))
cut = bytearray(pack(64, reported=200))[:12 + 8 * 64 + 8]
for i in range(65):
    struct.pack_into("<I", cut, 12 + 8 * i, 8 * i)
(here / "cut-short.apac").write_bytes(bytes(cut))
(here / "count-63.apac").write_bytes(pack(63))

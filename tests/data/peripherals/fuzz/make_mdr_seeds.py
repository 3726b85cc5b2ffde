#!/usr/bin/env python3
# Rebuilds the .mdr seeds of the microdrive fuzz target in this folder: small cartridges made here,
# not real ones. Two sectors with a read/write byte, one sector with extra bytes after a set
# write-protect byte, and an image one byte too short.
from pathlib import Path

here = Path(__file__).resolve().parent
SECTOR = 543


def sectors(count):
    return bytes((s * 7 + b) & 0xFF for s in range(count) for b in range(SECTOR))


(here / "two-sectors.mdr").write_bytes(sectors(2) + b"\x00")
(here / "protected-extra.mdr").write_bytes(sectors(1) + b"\x01\x00\x00")
(here / "one-short.mdr").write_bytes(sectors(1)[:SECTOR - 1])

#!/usr/bin/env python3
# Rebuilds the archive and Intel HEX seeds of the foundation's fuzz targets in this folder. The
# snapshots inside the archives are the blank 48K machines of the snapshot seeds, not real files.
import importlib.util
import zipfile
from pathlib import Path

here = Path(__file__).resolve().parent
spec = importlib.util.spec_from_file_location(
    "snapshot_seeds", here.parent.parent / "snapshots" / "fuzz" / "make_seeds.py"
)
snapshot_seeds = importlib.util.module_from_spec(spec)
spec.loader.exec_module(snapshot_seeds)
z80_v1_blank = snapshot_seeds.z80_v1_blank
sna_blank = snapshot_seeds.sna_blank


def write_zip(name, members):
    with zipfile.ZipFile(here / name, "w") as archive:
        for member, data, method in members:
            archive.writestr(zipfile.ZipInfo(member, (2024, 1, 1, 0, 0, 0)), data, method)


write_zip(
    "members.zip",
    [
        ("readme.txt", b"A blank machine.\n", zipfile.ZIP_STORED),
        ("games/blank.z80", z80_v1_blank(), zipfile.ZIP_DEFLATED),
        ("games/blank.sna", sna_blank(), zipfile.ZIP_DEFLATED),
    ],
)
write_zip("stored.zip", [("blank.z80", z80_v1_blank(), zipfile.ZIP_STORED)])

# 64 counting bytes at 0x8000 in data records of 16, and the end record.
lines = []
for offset in range(0, 64, 16):
    data = bytes(range(offset, offset + 16))
    address = 0x8000 + offset
    record = bytes([len(data), address >> 8, address & 0xFF, 0]) + data
    checksum = (-sum(record)) & 0xFF
    lines.append(":" + (record + bytes([checksum])).hex().upper())
lines.append(":00000001FF")
(here / "counting.hex").write_text("\n".join(lines) + "\n")

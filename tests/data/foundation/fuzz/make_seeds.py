#!/usr/bin/env python3
# Rebuilds the archive and Intel HEX seeds of the foundation's fuzz targets in this folder. The
# snapshots, tapes and symbol files inside the archives are the seeds of the other subsystems (blank
# 48K machines, small tapes), not real files.
import importlib.util
import zipfile
from pathlib import Path

here = Path(__file__).resolve().parent
data = here.parent.parent


def load_seeds(name, subsystem):
    spec = importlib.util.spec_from_file_location(name, data / subsystem / "fuzz" / "make_seeds.py")
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


snapshot_seeds = load_seeds("snapshot_seeds", "snapshots")
z80_v1_blank = snapshot_seeds.z80_v1_blank
sna_blank = snapshot_seeds.sna_blank
tape_seeds = load_seeds("tape_seeds", "tape")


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
# A snapshot with its symbol and listing files beside it at the top of the archive.
tools = data / "tools" / "fuzz"
write_zip(
    "companions.zip",
    [
        ("blank.z80", z80_v1_blank(), zipfile.ZIP_DEFLATED),
        ("blank.sym", (tools / "own.sym").read_bytes(), zipfile.ZIP_DEFLATED),
        ("blank.lst", (tools / "sjasmplus.lst").read_bytes(), zipfile.ZIP_STORED),
    ],
)
# A fuzz finding: a directory record whose extra field claims 65535 bytes, far past the end of the
# file, which cost the member walk seconds of system calls.
write_zip("extra-past-end.zip", [("blank.z80", z80_v1_blank(), zipfile.ZIP_DEFLATED)])
archive = bytearray((here / "extra-past-end.zip").read_bytes())
record = archive.index(b"PK\x01\x02")
archive[record + 30 : record + 32] = (0xFFFF).to_bytes(2, "little")
(here / "extra-past-end.zip").write_bytes(bytes(archive))
write_zip("tape.zip", [("program.tap", tape_seeds.spectrum_program(), zipfile.ZIP_DEFLATED)])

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

#!/usr/bin/env python3
# Rebuilds the recording seeds of the fuzz target in this folder: a 48K SNA whose loop reads the
# keyboard port (DI at $8000, then IN A,($FE) / LD ($5800),A / JR back), with its frames plain and
# packed, repeated frames, two snapshot and recording pairs, and an external descriptor.
# With "--long OUT FRAMES" it writes one long packed recording of that loop instead, each frame a
# whole 48K frame of passes (the benchmark plays it).
import sys
import zlib
from pathlib import Path

here = Path(__file__).resolve().parent


def dword(value):
    return value.to_bytes(4, "little")


def word(value):
    return value.to_bytes(2, "little")


def loop_sna():
    header = bytearray(27)
    header[23:25] = (0xFF00).to_bytes(2, "little")
    header[25] = 1
    header[26] = 7
    ram = bytearray(49152)
    ram[0xFF00 - 0x4000:0xFF02 - 0x4000] = (0x8000).to_bytes(2, "little")
    code = bytes([0xF3, 0xDB, 0xFE, 0x32, 0x00, 0x58, 0x18, 0xF9])
    ram[0x8000 - 0x4000:0x8000 - 0x4000 + len(code)] = code
    return bytes(header) + bytes(ram)


def block(block_id, payload):
    return bytes([block_id]) + dword(len(payload) + 5) + payload


def creator(name):
    return block(0x10, name.encode().ljust(20, b"\0") + word(1) + word(0))


def snapshot(image, packed):
    data = zlib.compress(image, 9) if packed else image
    return block(0x30, dword(2 if packed else 0) + b"sna\0" + dword(len(image)) + data)


def external(name):
    return block(0x30, dword(1) + dword(0) * 3 + name.encode() + b"\0")


def frames(count, passes, first, repeat_every=0):
    data = bytearray()
    value = first
    for index in range(count):
        fetches = passes * 3 + (1 if index == 0 else 0)
        if repeat_every and index % repeat_every == repeat_every - 1:
            data += word(fetches) + word(0xFFFF)
            continue
        values = bytes((value + i) & 0xFF for i in range(passes))
        value += passes
        data += word(fetches) + word(passes) + values
    return count, bytes(data)


def recording(frame_data, packed):
    count, data = frame_data
    if packed:
        data = zlib.compress(data, 9)
    return block(0x80, dword(count) + b"\0" + dword(0) + dword(2 if packed else 0) + data)


def rzx(*blocks):
    return b"RZX!" + bytes([0, 13]) + dword(0) + b"".join(blocks)


def main():
    sna = loop_sna()
    seeds = {
        "packed.rzx": rzx(creator("Seed"), snapshot(sna, True), recording(frames(6, 2, 1), True)),
        "repeats.rzx": rzx(snapshot(sna, True), recording(frames(8, 3, 0x40, 2), False)),
        "pairs.rzx": rzx(snapshot(sna, True), recording(frames(3, 1, 1), False),
                         snapshot(sna, True), recording(frames(3, 2, 9), True)),
        "external.rzx": rzx(external("loop.sna"), recording(frames(2, 1, 1), False)),
    }
    for name, data in seeds.items():
        (here / name).write_bytes(data)


if __name__ == "__main__":
    if len(sys.argv) == 4 and sys.argv[1] == "--long":
        # 1,941 passes of 36 T-states fill a 48K frame of 69,888.
        Path(sys.argv[2]).write_bytes(
            rzx(creator("Long"), snapshot(loop_sna(), True),
                recording(frames(int(sys.argv[3]), 1941, 1), True)))
    else:
        main()

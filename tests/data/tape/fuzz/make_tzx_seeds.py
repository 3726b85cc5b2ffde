#!/usr/bin/env python3
# Rebuilds the .tzx seeds of the fuzz targets in this folder: small images made here, not real
# tapes, for the block kinds the shared material lacks (call sequences, returns, selections, glue,
# generalised data with a pilot) and the flow control that can go round.
from pathlib import Path

from make_seeds import spectrum_block

here = Path(__file__).resolve().parent


def le(value, width):
    return value.to_bytes(width, "little", signed=value < 0)


def tzx(blocks):
    return b"ZXTape!\x1a\x01\x14" + b"".join(blocks)


def tone(length, count):
    return b"\x12" + le(length, 2) + le(count, 2)


def data_blocks():
    header = bytes([3]) + b"fuzz      " + le(2, 2) + le(32768, 2) + le(32768, 2)
    standard = spectrum_block(0x00, header)
    turbo_data = spectrum_block(0xFF, b"\x01\x02")
    return [
        b"\x10" + le(1000, 2) + le(len(standard), 2) + standard,
        b"\x11" + b"".join(le(v, 2) for v in (1000, 400, 500, 300, 600, 20)) + bytes([6])
        + le(10, 2) + le(len(turbo_data), 3) + turbo_data,
        b"\x13\x03" + le(700, 2) + le(0, 2) + le(900, 2),
        b"\x14" + le(300, 2) + le(600, 2) + bytes([5]) + le(0, 2) + le(2, 3) + b"\xa5\xf0",
        b"\x15" + le(79, 2) + le(5, 2) + bytes([3]) + le(3, 3) + b"\x0f\xf0\xe0",
    ]


def generalised(pause, pilot, pilot_stream, data_pulses, data_symbols, total, stream):
    # pilot and data_symbols: lists of (flags, [pulses]); pilot_stream: (symbol, repetitions).
    npp = max((len(p) for _, p in pilot), default=0)
    body = le(pause, 2) + le(sum(1 for _ in pilot_stream), 4) + bytes([npp, len(pilot) % 256])
    body += le(total, 4) + bytes([data_pulses, len(data_symbols) % 256])
    for flags, pulses in pilot:
        body += bytes([flags]) + b"".join(le(p, 2) for p in pulses)
    for symbol, repetitions in pilot_stream:
        body += bytes([symbol]) + le(repetitions, 2)
    for flags, pulses in data_symbols:
        body += bytes([flags]) + b"".join(le(p, 2) for p in pulses)
    body += stream
    return b"\x19" + le(len(body), 4) + body


def generalised_blocks():
    pilot = [(0, [2168, 2168]), (1, [667, 735])]
    bits = [(0, [855, 855]), (0, [1710, 1710])]
    wide = [(3 if s == 0 else 0, [s + 100, 0]) for s in range(256)]
    return [
        generalised(100, pilot, [(0, 20), (1, 1)], 2, bits, 12, b"\xa5\x50"),
        generalised(0, [], [], 2, wide, 2, b"\x00\xff"),
        # A stream naming a symbol past the table, and a symbol of no pulses.
        generalised(0, [(2, [])], [(5, 3), (0, 2)], 2, bits, 3, b"\xe0"),
    ]


def control_blocks():
    return [
        b"\x21\x05Group",
        tone(500, 4),
        b"\x22",
        b"\x24" + le(3, 2),
        tone(837, 5),
        b"\x25",
        # Calls blocks 9 and 11 (relative 2 and 4), each ending in a return.
        b"\x26" + le(2, 2) + le(2, 2) + le(4, 2),
        b"\x20" + le(0, 2),
        tone(303, 6),
        b"\x27",
        tone(400, 2),
        b"\x27",
        b"\x28" + le(12, 2) + b"\x02" + le(-11, 2) + b"\x02up" + le(3, 2) + b"\x03end",
        b"\x2a" + le(0, 4),
        b"\x5aXTape!\x1a\x01\x14",
        b"\x20" + le(50, 2),
        # Jumps back to the loop: a walk that can go round.
        b"\x23" + le(-13, 2),
    ]


def information_blocks():
    archive = [(0, b"Title\x1b[31m"), (255, b"two\r\nlines"), (9, b"")]
    body = bytes([len(archive)]) + b"".join(bytes([i, len(t)]) + t for i, t in archive)
    return [
        b"\x30\x0aText\x07\x00more",
        b"\x31\x05\x07one\rtwo",
        b"\x32" + le(len(body), 2) + body,
        b"\x33\x03" + bytes([0, 1, 1, 4, 9, 0, 17, 0, 5]),
        b"\x35" + b"Custom\x00\x01\x02\x03\x04\x05\x06\x07\x08\x09" + le(3, 4) + b"abc",
        tone(820, 3),
    ]


if __name__ == "__main__":
    (here / "data.tzx").write_bytes(tzx(data_blocks()))
    (here / "generalised.tzx").write_bytes(tzx(generalised_blocks()))
    (here / "control.tzx").write_bytes(tzx(control_blocks()))
    (here / "information.tzx").write_bytes(tzx(information_blocks()))
    # Ends inside the turbo block's data.
    (here / "truncated.tzx").write_bytes(tzx(data_blocks())[:55])

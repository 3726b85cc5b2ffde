#!/usr/bin/env python3
"""Writes the .zxs seeds beside this script: a 48K file with stored chunks (type 0) and a 128K
file with deflated chunks (type 8), each with every chunk kind and an odd-sized chunk."""
import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))


def chunk(cid, data):
    pad = b"\0" if len(data) % 2 else b""
    return cid + struct.pack("<I", len(data)) + data + pad


def packed(payload, compression):
    if compression != 8:
        return payload
    c = zlib.compressobj(9, zlib.DEFLATED, -15)
    raw = c.compress(payload) + c.flush()
    return struct.pack("<III", 0, zlib.crc32(payload), len(payload)) + raw


def zxs(hardware, compression, pages, with_128):
    body = chunk(b"fmtz", struct.pack("<BBHHH", 2, 1, hardware, 0, compression))
    regs = struct.pack("<12H", 0x1234, 0x5678, 0x9ABC, 0xDEF0, 0x1111, 0x2222, 0x3333, 0x4444,
                       0x5555, 0x5C3A, 0x8000, 0xFF00)
    body += chunk(b"rZ80", regs + bytes([0x3F, 0x85, 1, 1, 1]) + struct.pack("<I", 100))
    body += chunk(b"r048", bytes([0x05]) + bytes(8))
    if with_128:
        body += chunk(b"r128", bytes([0x10, 7]) + bytes(range(16)))
        body += chunk(b"r+3 ", bytes([0x04]))
    for page in pages:
        body += chunk(b"ram%d" % page, packed(bytes([page * 3 + i % 7 for i in range(16384)]),
                                              compression))
    tap = bytes([5, 0, 0xFF, 1, 2, 3, 0xFF])
    body += chunk(b"tape", packed(bytes(8) + struct.pack("<I", len(tap)) + tap, compression))
    body += chunk(b"odd!", b"abc")
    body += chunk(b"LIST", b"INFO")
    return b"RIFF" + struct.pack("<I", len(body) + 4) + b"SNAP" + body


with open(os.path.join(HERE, "stored48.zxs"), "wb") as f:
    f.write(zxs(32, 0, [5, 2, 0], False))
with open(os.path.join(HERE, "deflated128.zxs"), "wb") as f:
    f.write(zxs(48, 8, range(8), True))

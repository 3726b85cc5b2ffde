#!/usr/bin/env python3
# Rebuilds the seeds of the sample- and pulse-recording readers in this folder: small .csw images
# of both header versions, a .tzx with CSW recording blocks and a .pzx of every block kind, made
# here and not taken from real tapes.
import zlib
from pathlib import Path

from make_seeds import spectrum_block

here = Path(__file__).resolve().parent

CSW_SIGNATURE = b"Compressed Square Wave\x1a"


def le(value, width):
    return value.to_bytes(width, "little")


# Short and long pulses, with one five-byte entry.
RUN_LENGTHS = bytes([40, 40, 20, 20, 0]) + le(300, 4) + bytes([7, 9, 255, 1])


def csw_v1(data, rate=44100, compression=1, flags=0):
    return CSW_SIGNATURE + bytes([1, 1]) + le(rate, 2) + bytes([compression, flags, 0, 0, 0]) + data


def csw_v2(data, pulses, rate=44100, compression=2, flags=1, extension=b"ext"):
    header = CSW_SIGNATURE + bytes([2, 0]) + le(rate, 4) + le(pulses, 4)
    header += bytes([compression, flags, len(extension)]) + b"seed".ljust(16, b"\x00")
    return header + extension + data


def tzx_csw(data, rate, compression, pulses):
    body = le(1000, 2) + le(rate, 3) + bytes([compression]) + le(pulses, 4) + data
    return b"\x18" + le(len(body), 4) + body


def pzx_block(tag, body):
    return tag + le(len(body), 4) + body


def pzx_words(*words):
    return b"".join(le(w, 2) for w in words)


def pzx():
    data = spectrum_block(0xFF, b"\x01\x02\x03")
    return b"".join([
        pzx_block(b"PZXT", b"\x01\x00Seed\x00Author\x00Me\x00Year"),
        pzx_block(b"BRWS", b"browse"),
        pzx_block(b"PULS", pzx_words(0x8000 | 50, 2168, 667, 0x8000, 0x1000, 0)),
        pzx_block(b"DATA", le(0x80000000 | (8 * len(data) - 3), 4) + le(945, 2) + bytes([2, 2])
                  + pzx_words(855, 855, 1710, 1710) + data),
        pzx_block(b"PAUS", le(0x80000000 | 3500, 4)),
        pzx_block(b"STOP", le(1, 2)),
        pzx_block(b"PAUS", le(7000, 4)),
    ])


if __name__ == "__main__":
    (here / "runlength.csw").write_bytes(csw_v1(RUN_LENGTHS))
    (here / "compressed.csw").write_bytes(csw_v2(zlib.compress(RUN_LENGTHS * 4), 40))
    blocks = [tzx_csw(RUN_LENGTHS, 22050, 1, 10), tzx_csw(zlib.compress(RUN_LENGTHS), 44100, 2, 10),
              b"\x12" + le(820, 2) + le(3, 2)]
    (here / "csw.tzx").write_bytes(b"ZXTape!\x1a\x01\x14" + b"".join(blocks))
    (here / "blocks.pzx").write_bytes(pzx())
    # Ends inside the DATA block's body.
    (here / "truncated.pzx").write_bytes(pzx()[:70])

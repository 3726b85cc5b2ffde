#!/usr/bin/env python3
# Rebuilds the seeds of the sample- and pulse-recording readers in this folder: small .csw images
# of both header versions, a .tzx with CSW recording blocks, made here and not taken from real tapes.
import zlib
from pathlib import Path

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


if __name__ == "__main__":
    (here / "runlength.csw").write_bytes(csw_v1(RUN_LENGTHS))
    (here / "compressed.csw").write_bytes(csw_v2(zlib.compress(RUN_LENGTHS * 4), 40))
    blocks = [tzx_csw(RUN_LENGTHS, 22050, 1, 10), tzx_csw(zlib.compress(RUN_LENGTHS), 44100, 2, 10),
              b"\x12" + le(820, 2) + le(3, 2)]
    (here / "csw.tzx").write_bytes(b"ZXTape!\x1a\x01\x14" + b"".join(blocks))

#!/usr/bin/env python3
# Rebuilds the seeds of the sample- and pulse-recording readers in this folder: small .csw images
# of both header versions, a .tzx with CSW recording blocks, a .pzx of every block kind and .wav
# recordings of each sample kind, made here and not taken from real tapes.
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


def riff_chunk(chunk_id, body):
    return chunk_id + le(len(body), 4) + body + (b"\x00" if len(body) % 2 else b"")


def wav(audio_format, channels, rate, bits, samples, info=b""):
    fmt = le(audio_format, 2) + le(channels, 2) + le(rate, 4) + le(rate * channels * bits // 8, 4)
    fmt += le(channels * bits // 8, 2) + le(bits, 2)
    chunks = riff_chunk(b"fmt ", fmt)
    if info:
        chunks += riff_chunk(b"LIST", b"INFO" + info)
    chunks += riff_chunk(b"data", samples)
    return b"RIFF" + le(4 + len(chunks), 4) + b"WAVE" + chunks


def square(high, low, period, count):
    return (bytes([high]) * period + bytes([low]) * period) * count


if __name__ == "__main__":
    (here / "runlength.csw").write_bytes(csw_v1(RUN_LENGTHS))
    (here / "compressed.csw").write_bytes(csw_v2(zlib.compress(RUN_LENGTHS * 4), 40))
    blocks = [tzx_csw(RUN_LENGTHS, 22050, 1, 10), tzx_csw(zlib.compress(RUN_LENGTHS), 44100, 2, 10),
              b"\x12" + le(820, 2) + le(3, 2)]
    (here / "csw.tzx").write_bytes(b"ZXTape!\x1a\x01\x14" + b"".join(blocks))
    (here / "blocks.pzx").write_bytes(pzx())
    # Ends inside the DATA block's body.
    (here / "truncated.pzx").write_bytes(pzx()[:70])
    info = riff_chunk(b"ISFT", b"seed\x00") + riff_chunk(b"ICMT", b"odd")
    (here / "pcm8.wav").write_bytes(wav(1, 1, 22050, 8, square(0xC0, 0x40, 5, 8), info))
    (here / "pcm16stereo.wav").write_bytes(
        wav(1, 2, 44100, 16, square(0x00, 0x80, 4 * 3, 6) + b"\x01"))
    (here / "alaw.wav").write_bytes(wav(6, 2, 8000, 8, square(0xAA, 0x2A, 2 * 2, 6)))

#!/usr/bin/env python3
# Rebuilds the binary seeds of the BASIC listers' fuzz target in this folder: a choice byte (the
# 48K map and model, hidden numbers shown), the program's length, then a small tokenised program
# and its variables.
from pathlib import Path

here = Path(__file__).resolve().parent


def line(number, codes):
    body = bytes(codes) + b"\x0d"
    return number.to_bytes(2, "big") + len(body).to_bytes(2, "little") + body


PRINT, LET, GOTO = 0xF5, 0xF1, 0xEC
program = (
    line(10, [PRINT, ord('"'), ord("h"), ord("i"), ord('"')])
    + line(20, [LET, ord("a"), ord("="), ord("1"), 0x0E, 0, 0, 1, 0, 0])
    + line(30, [GOTO, ord("1"), ord("0"), 0x0E, 0, 0, 10, 0, 0])
)
variables = (
    bytes([0x61, 0, 0, 1, 0, 0])  # a = 1
    + bytes([0x42, 2, 0]) + b"hi"  # b$ = "hi"
    + bytes([0x80])
)
(here / "program.basimage").write_bytes(
    bytes([0x22]) + len(program).to_bytes(2, "little") + program + variables
)

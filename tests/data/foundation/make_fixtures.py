#!/usr/bin/env python3
# Rebuilds the binary fixtures of the foundation tests in this folder.
from pathlib import Path

here = Path(__file__).resolve().parent
(here / "empty.bin").write_bytes(b"")
# 1000 bytes counting 0..255 over and over: more than one SHA-1 block, and every byte value.
(here / "counting.bin").write_bytes(bytes(i & 0xFF for i in range(1000)))

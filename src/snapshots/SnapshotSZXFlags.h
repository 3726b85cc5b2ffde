#pragma once

#include <cstddef>
#include <cstdint>

// The flag bits of the SZX blocks, the same for the reader and the writer.

// Z80R chFlags.
inline constexpr uint8_t kZ80FlagEI = 0x01;
inline constexpr uint8_t kZ80FlagHalted = 0x02;
inline constexpr uint8_t kZ80FlagQ = 0x04;

// KEYB dwFlags and JOY dwFlags.
inline constexpr uint32_t kIssue2Keyboard = 0x01;
inline constexpr uint32_t kAlwaysPort31 = 0x01;

// AMXM chType: a Kempston mouse.
inline constexpr uint8_t kKempstonMouse = 2;

// ZXPR wFlags and ZXPP wFlags.
inline constexpr uint16_t kPrinterConnected = 0x01;
inline constexpr uint16_t kPaperRollCompressed = 0x01;

// IF1 wFlags.
inline constexpr uint16_t kInterface1Present = 0x01;
inline constexpr uint16_t kInterface1Compressed = 0x02;
inline constexpr uint16_t kInterface1PagedIn = 0x04;

// MFCE chFlags.
inline constexpr uint8_t kMultifacePagedIn = 0x01;
inline constexpr uint8_t kMultifaceCompressed = 0x02;
inline constexpr uint8_t kMultifaceHidden128 = 0x04;
inline constexpr uint8_t kMultifaceLocked = 0x08;
inline constexpr uint8_t kMultifaceHidden1 = 0x10;
inline constexpr uint8_t kMultifaceRAM16K = 0x20;

// TAPE wFlags, and where szFileExtension starts (after wCurrentBlockNo, wFlags and the two sizes).
inline constexpr uint16_t kTapeEmbedded = 0x01;
inline constexpr uint16_t kTapeCompressed = 0x02;
inline constexpr size_t kTapeExtensionOffset = 12;

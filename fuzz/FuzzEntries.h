#pragma once

// One entry per reader of outside input: the bytes go through the reader's real entry, with no
// output and a read-only host, inside a fuzzsupport::Environment. Each is the whole body of one
// libFuzzer program (fuzz/CMakeLists.txt names it) and what the replay tests feed their fixtures
// through. An entry never fails: whatever the bytes are, the reader must answer without a crash, a
// sanitizer report, a hang or a runaway allocation.

#include <cstdint>
#include <span>

namespace fuzzentry
{

using Bytes = std::span<const uint8_t>;

// Snapshots loaded as in-memory files through the host.
void SnapshotSNA(Bytes bytes);
void SnapshotZ80(Bytes bytes);
void SnapshotSNX(Bytes bytes);
void SnapshotSP(Bytes bytes);
void SnapshotSZX(Bytes bytes);
void SnapshotACE(Bytes bytes);
// A .zxs snapshot through the host.
void SnapshotZXS(Bytes bytes);
// Screens (.scr) and ROM cartridges (.rom), loaded through the host like the snapshots.
void SnapshotSCR(Bytes bytes);
void SnapshotROM(Bytes bytes);
// An .slt file loaded through the host, then each level of its table asked for as a running
// program would (a bounded number of them), and one level it may lack.
void SnapshotSLT(Bytes bytes);
// An input recording loaded through the host and played for a bounded number of frames.
void RecordingRZX(Bytes bytes);
// A POK file read through the host against a fresh 48K.
void POKFile(Bytes bytes);
// A creator block's custom data shown as the snapshot and recording readers show it.
void CustomData(Bytes bytes);
// Tape images loaded as in-memory files through the host, their blocks described and played.
void TapeTAP(Bytes bytes);
void TapeTZX(Bytes bytes);
void TapeCSW(Bytes bytes);
void TapePZX(Bytes bytes);
void TapeWAV(Bytes bytes);
// ZX80 (.o) and ZX81 (.p, and .p81 with the name in front) program files loaded into a ZX80 or
// ZX81, listed, and copied into memory by the load trap block by block.
void TapeZX80(Bytes bytes);
void TapeZX81(Bytes bytes);
void TapeZX81Named(Bytes bytes);
// A tape image (TAP, or TZX by its signature) loaded into the host's deck, listed and flash-loaded
// block by block as a Spectrum does.
void TapeSpectrum(Bytes bytes);

// A DSK disk image read into a +3 drive, its tracks turned and their sectors read.
void FloppyDiskDSK(Bytes bytes);
// A DSK image in a +3's drive, the controller driven through its registers by a script of bytes
// that comes first (see FloppyControllerFuzz.cpp).
void FloppyController(Bytes bytes);
// A microdrive cartridge (.mdr) in a unit of Interface 1, read all round and written.
void MicrodriveMDR(Bytes bytes);

// An allophone pack file read from the scratch folder by a pack of its own, and played when it
// loads.
void AllophonePackFile(Bytes bytes);

// A .zip archive on disk: the host's member choice and load, and a source's member search.
void ZipArchive(Bytes bytes);
// Intel HEX text.
void IntelHex(Bytes bytes);
// Rows of the configuration database (see ConfigRowsFuzz.cpp for how the bytes become rows), read
// back through the configuration's reader.
void ConfigRows(Bytes bytes);

// The first byte chooses the character map and model, the rest is the text.
void BASICTokeniser(Bytes bytes);
// The first byte chooses the map, model and listing settings, a word the length of the program
// area; the program and the variables area follow.
void BASICListers(Bytes bytes);
// Another assembler's symbol file and listing, read as every format.
void SymbolFile(Bytes bytes);
// Assembler statements, one a line.
void Z80Statements(Bytes bytes);

// Aborts on input that starts with "TOLCLI-FUZZ-SELF-TEST": the fuzz script's proof that a finding
// fails it.
void SelfTest(Bytes bytes);

} // namespace fuzzentry

namespace fuzzsupport
{

// What a libFuzzer program does once, before its first input: its log goes nowhere, and one
// Environment stays set up for the whole run.
void StartFuzzProgram();

} // namespace fuzzsupport

#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/LogSeverity.h"
#include "foundation/MemView.h"
#include "snapshots/SnapshotReader.h"

class AY8912;
class ZXPrinter;

// One known SZX block: its id as the four stored bytes (shorter ids padded with zero bytes) and
// the least length of a whole block, its 8-byte header included. For a block that ends in a
// variable part (a page, a ROM, custom data, a name) the least length counts one byte of it.
struct SZXBlockKind
{
    std::array<char, 4> id;
    uint32_t minimumLength;
    // The least data length the reader takes, when it is below minimumLength - 8: an IF1 block
    // without its one ROM byte, a creator block without custom data.
    uint32_t acceptedFrom;
};

// The reader of .szx snapshots of the Spectrum models 16K to +3. A file is the 8-byte header
// ("ZXST", major and minor version, machine id, flags with the late-timings bit 0) and then
// blocks, each an 8-byte header (four-character id, 32-bit little-endian data length) and its
// data. The walk checks every block against the file and the table of known blocks before a
// handler sees it; a handler reads the fixed fields the table guarantees and asks CheckBlockSize
// before it reads a variable part. Unknown blocks are skipped; a failing block ends the load.
class SnapshotReaderSZX : public SnapshotReader
{
public:
    static constexpr uint64_t kHeaderSize = 8;
    static constexpr uint64_t kBlockHeaderSize = 8;
    // No block may claim more than this, whatever the file holds.
    static constexpr uint64_t kMaximumBlockSize = 33554432;
    static constexpr size_t kBlockKindCount = 21;
    // What all the packed blocks of one file may inflate to: every RAM page, ROM and device
    // memory together with a full-size embedded tape or disk and a paper roll fit in it many
    // times; a small file of packed copies repeated must not take minutes.
    static constexpr uint64_t kMaximumInflatedBytes = 64ull * 1024 * 1024;
    // Unknown block ids named one by one before only their count is given.
    static constexpr size_t kNamedUnknownBlocks = 8;
    // The index of a block kind not in the table.
    static constexpr size_t kUnknownBlock = kBlockKindCount;

    // The known blocks; the row number is the block's index, shared with the writer.
    static const std::array<SZXBlockKind, kBlockKindCount>& BlockKinds();
    // The index of the four stored id bytes; kUnknownBlock when no row has them.
    static size_t FindBlockKind(memview id);

    SnapshotReaderSZX(SnapshotHost& host, std::shared_ptr<DataSource> source);
    ~SnapshotReaderSZX() override;

    TQError Decode() override;

    // The header's version, major * 256 + minor.
    uint16_t GetVersion() const { return m_version; }

    // One handler per known block: the view holds the whole block, header included; the result
    // starts at ok and ends the walk when a handler leaves it otherwise.
    using BlockHandler = void (SnapshotReaderSZX::*)(memview block, TQError& result);

    // The roll of a whole "ZXPP" block (available: the bytes there are of it, header included)
    // into the printer, or none: hardware_not_present without one, bad_snapshot for a short block
    // or a roll that is not whole lines, the inflater's code for a bad stream. On success the
    // roll is replaced (a new identity, the host told); otherwise it is left as it was. A packed
    // roll inflates to at most max_inflated bytes (compression_error past it); the bytes it
    // inflated to are added to inflated when given.
    static TQError RestorePaperRoll(memview block, uint64_t available, ZXPrinter* printer,
                                    uint64_t max_inflated = 32ull * 1024 * 1024,
                                    uint64_t* inflated = nullptr);

private:
    // The block at the offset: checked, handed to its handler or skipped, the offset moved past
    // it. Its result (ok: the walk goes on).
    TQError DecodeBlock();
    uint64_t GetBytesRemaining() const;
    // The file's inflate budget: what a block may still inflate to (at most its own cap), and
    // what it used. A block refused for want of budget reports it (listed, as an error).
    uint64_t InflateAllowance(uint64_t cap) const { return std::min(cap, m_inflateLeft); }
    void ChargeInflated(uint64_t bytes) { m_inflateLeft -= std::min(bytes, m_inflateLeft); }
    void ReportInflateBudget();
    // Takes a packed block's whole cap from the budget; false (reported, compression_error in
    // result) when the budget cannot hold it.
    bool TakeInflateBudget(uint64_t cap, TQError& result);
    // The skipped unknown blocks, when more than those named, then the count anew.
    void ReportSkippedBlocks();
    // True when the current block holds n bytes of its variable part; otherwise reports the
    // shortfall, sets result to bad_snapshot and answers false.
    bool CheckBlockSize(uint64_t n, TQError& result);
    void ClearBlockFields();
    // The block's data, after its header.
    static memview BlockData(memview block);
    // Little-endian fields of data the caller has checked is there.
    static uint16_t Word(memview data, uint64_t offset);
    static uint32_t Dword(memview data, uint64_t offset);
    // Listed: to the file-information lines and the log; the others only to the log.
    void ReportListed(LogSeverity severity, const std::string& text);
    void LogOnly(LogSeverity severity, const std::string& text);

    // --- Machine state (SnapshotReaderSZXMachine.cpp)
    // --------------------------------------------------
    void ParseCreatorBlock(memview block, TQError& result);
    void ParseZ80RegsBlock(memview block, TQError& result);
    void ParseSpecRegsBlock(memview block, TQError& result);
    void ParseROMBlock(memview block, TQError& result);
    void ParseRAMPageBlock(memview block, TQError& result);
    void ParseAYBlock(memview block, TQError& result);
    static void LoadAYChip(AY8912& chip, memview data);

    // --- Interfaces (SnapshotReaderSZXInterfaces.cpp)
    // --------------------------------------------------
    void ParseMultifaceBlock(memview block, TQError& result);
    void ParseInterface1Block(memview block, TQError& result);
    void ParseMicrodriveBlock(memview block, TQError& result);
    void ParseInterface2ROMBlock(memview block, TQError& result);

    // --- Storage media (SnapshotReaderSZXMedia.cpp)
    // ----------------------------------------------------
    void ParsePlus3Block(memview block, TQError& result);
    void ParseDiskFileBlock(memview block, TQError& result);
    void ParseTapeBlock(memview block, TQError& result);

    // --- Input and output devices (SnapshotReaderSZXDevices.cpp)
    // ---------------------------------------
    void ParseZXPrinterBlock(memview block, TQError& result);
    void ParsePaperRollBlock(memview block, TQError& result);
    void ParseKeyboardBlock(memview block, TQError& result);
    void ParseJoystickBlock(memview block, TQError& result);
    void SetPlayerJoystick(uint32_t player, uint8_t type);
    void ParseMicroSpeechBlock(memview block, TQError& result);
    void ParseMouseBlock(memview block, TQError& result);
    void ParseFullerOratorBlock(memview block, TQError& result);
    void ParseSpecDrumBlock(memview block, TQError& result);

    static const std::array<BlockHandler, kBlockKindCount> s_handlers;

    std::string m_blockName;
    uint64_t m_blockLength = 0;
    uint64_t m_blockMinimum = 0;
    uint64_t m_blockDataLength = 0;
    uint64_t m_offset = kHeaderSize;
    uint16_t m_version = 0;
    uint64_t m_inflateLeft = kMaximumInflatedBytes;
    uint64_t m_skippedBlocks = 0;
    std::vector<std::array<uint8_t, 4>> m_namedUnknownIds;
    // The RAMP block last applied to each page: a copy of it changes nothing and is not redone.
    std::array<memview, 256> m_lastRAMPage{};
};

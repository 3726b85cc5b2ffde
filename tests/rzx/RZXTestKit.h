#pragma once

// What the recording tests share: a 48K SNA image of a loop that reads the keyboard port, a builder
// of .rzx files around it, and a host rig that loads and plays them.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "config/Config.h"
#include "host/MachineHost.h"
#include "machine/ROMCache.h"
#include "support/TestData.h"

namespace rzxtest
{

// DI at $8000, then loop: IN A,($FE) / LD ($5800),A / JR loop. Three instruction fetches and one
// port read a pass; the SNA's stack holds $8000 as the PC.
inline constexpr uint16_t kLoopAddress = 0x8001;
inline constexpr uint16_t kStoreAddress = 0x5800;
std::vector<uint8_t> LoopSNA();

struct Frame
{
    uint16_t fetches = 0;
    std::vector<uint8_t> inputs;
    bool repeat = false; // written with the input count 0xFFFF and no values
};

// Frames of the loop: the first begins with the DI; each frame makes `passes` passes and reads
// values counting up from `first`.
std::vector<Frame> LoopFrames(uint32_t frames, uint32_t passes, uint8_t first = 1);

// The value the loop stores last.
uint8_t LastValue(const std::vector<Frame>& frames);

// Bytes of an .rzx file, block by block.
class RZXBuilder
{
public:
    RZXBuilder();
    RZXBuilder& Creator(const std::string& name, uint16_t major = 1, uint16_t minor = 0,
                        const std::vector<uint8_t>& custom = {});
    RZXBuilder& Snapshot(const std::vector<uint8_t>& image, const std::string& type = "sna",
                         bool compressed = false);
    RZXBuilder& External(const std::string& name);
    // The frame-count field is the number of frames unless given.
    RZXBuilder& Recording(const std::vector<Frame>& frames, bool compressed = false,
                          int64_t frame_count = -1);
    // A block of any id around the payload (the length field counts the 5-byte head).
    RZXBuilder& Block(uint8_t id, const std::vector<uint8_t>& payload);
    RZXBuilder& Raw(const std::vector<uint8_t>& bytes);

    const std::vector<uint8_t>& Bytes() const { return m_bytes; }

private:
    std::vector<uint8_t> m_bytes;
};

// The frame data of a Recording block, unpacked.
std::vector<uint8_t> FrameData(const std::vector<Frame>& frames);
std::vector<uint8_t> Pack(const std::vector<uint8_t>& bytes);
void PutDword(std::vector<uint8_t>& out, uint32_t value);
// The little-endian 32-bit value at the offset; the caller has checked that it is there.
uint32_t GetDword(const std::vector<uint8_t>& bytes, size_t at);
// The offset of the first block with that id in the bytes of an .rzx file; 0 when the walk from
// the header finds none (or a block length that does not fit).
size_t FirstBlock(const std::vector<uint8_t>& file, uint8_t id);
std::vector<uint8_t> Cat(std::vector<uint8_t> a, const std::vector<uint8_t>& b);
void PutWord(std::vector<uint8_t>& out, uint16_t value);

// A host with a blank 48K ROM (all NOPs) in a temporary Roms folder.
class PlayRig
{
public:
    PlayRig();
    ~PlayRig();

    // Loads the bytes as an in-memory file of that name.
    TQError Load(const std::vector<uint8_t>& bytes, const std::string& name = "synth.rzx");
    // Loads a file from disk.
    TQError LoadFile(const std::filesystem::path& path);
    // Ticks the host, unthrottled, while the recording plays (at most `limit` ticks).
    uint32_t Play(uint32_t limit = 100000);
    uint8_t Peek(uint16_t address) const;
    // Every queued user message, oldest first, taken from the host.
    std::vector<std::string> TakeMessages();

    // The rig's own configuration, which its host reads.
    Config config;
    MachineHost host{config, config.Stores()};

private:
    testsupport::TempDir m_roms;
    std::unique_ptr<ROMCache> m_cache;
};

} // namespace rzxtest

/*
 * Makes small recordings in memory and plays them on a real host. LoopSNA supplies the machine
 * state, LoopFrames the port values its loop will read, and RZXBuilder appends both as blocks to
 * one growing byte vector, in the order of the calls, so a test can also put them in a wrong
 * order. The little-endian helpers serve the builder, the tests and FirstBlock, which walks a
 * finished file. PlayRig writes a blank ROM, hands the bytes to its host and ticks it while the
 * recording plays.
 */
#include "RZXTestKit.h"

#include <fstream>

#include <zlib.h>

#include "foundation/DataSource.h"
#include "host/UserMessage.h"
#include "machine/Machine.h"

namespace rzxtest
{

std::vector<uint8_t> LoopSNA()
{
    std::vector<uint8_t> sna(27 + 49152, 0);
    // I, HL', DE', BC', AF', HL, DE, BC, IY, IX, interrupts (IFF2 in bit 2), R, AF, SP, IM, border.
    sna[19] = 0x00;
    sna[23] = 0x00; // SP $FF00
    sna[24] = 0xFF;
    sna[25] = 1;
    sna[26] = 7;
    // Index of a RAM address in the image: $8000 is at 27 + $4000 = 16411. Addresses below $4000
    // have no place in it.
    const auto at = [&sna](uint16_t address) -> uint8_t& { return sna[27 + address - 0x4000]; };
    at(0xFF00) = 0x00;
    at(0xFF01) = 0x80;
    // The last two bytes jump back 7 from $8008, the address after them, to $8001, so the DI runs
    // once.
    const uint8_t code[] = {0xF3, 0xDB, 0xFE, 0x32, 0x00, 0x58, 0x18, 0xF9};
    for (size_t i = 0; i < sizeof(code); ++i)
        at(static_cast<uint16_t>(0x8000 + i)) = code[i];
    return sna;
}

std::vector<Frame> LoopFrames(uint32_t frames, uint32_t passes, uint8_t first)
{
    std::vector<Frame> out;
    uint8_t value = first;
    for (uint32_t f = 0; f < frames; ++f)
    {
        Frame frame;
        // With 2 passes the first frame counts 7 fetches and the later ones 6. The field has 16
        // bits, so passes must not exceed 21844.
        frame.fetches = static_cast<uint16_t>(passes * 3 + (f == 0 ? 1 : 0));
        for (uint32_t p = 0; p < passes; ++p)
            frame.inputs.push_back(value++);
        out.push_back(std::move(frame));
    }
    return out;
}

uint8_t LastValue(const std::vector<Frame>& frames)
{
    // A repeated frame reads the values of the frame before it again.
    uint8_t last = 0;
    // Stays on the last frame that was not a repeat, so several repeats in a row reuse the same
    // values. Leading repeats and frames without inputs leave the result as it was, 0 at first.
    const std::vector<uint8_t>* current = nullptr;
    for (const Frame& frame : frames)
    {
        if (!frame.repeat)
            current = &frame.inputs;
        if (current != nullptr && !current->empty())
            last = current->back();
    }
    return last;
}

uint32_t GetDword(const std::vector<uint8_t>& bytes, size_t at)
{
    // Bytes promote to int, so the top one is cast first to keep its shift out of the sign bit.
    return bytes[at] | (bytes[at + 1] << 8) | (bytes[at + 2] << 16) |
           (static_cast<uint32_t>(bytes[at + 3]) << 24);
}

size_t FirstBlock(const std::vector<uint8_t>& file, uint8_t id)
{
    for (size_t offset = 10; offset + 5 <= file.size();)
    {
        const uint32_t length = GetDword(file, offset + 1);
        // A length under 5 cannot cover the block's own head, and 0 would keep the walk in place
        // for ever. The subtraction cannot wrap, since the loop condition keeps offset below the
        // size.
        if (length < 5 || length > file.size() - offset)
            return 0;
        if (file[offset] == id)
            return offset;
        offset += length;
    }
    return 0;
}

void PutDword(std::vector<uint8_t>& out, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

std::vector<uint8_t> Cat(std::vector<uint8_t> a, const std::vector<uint8_t>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

void PutWord(std::vector<uint8_t>& out, uint16_t value)
{
    out.push_back(static_cast<uint8_t>(value));
    out.push_back(static_cast<uint8_t>(value >> 8));
}

std::vector<uint8_t> FrameData(const std::vector<Frame>& frames)
{
    std::vector<uint8_t> data;
    for (const Frame& frame : frames)
    {
        PutWord(data, frame.fetches);
        if (frame.repeat)
        {
            PutWord(data, 0xFFFF);
            continue;
        }
        // LoopFrames(1, 2) gives 07 00 02 00 01 02. A frame of 65535 inputs would write the same
        // count as a repeat.
        PutWord(data, static_cast<uint16_t>(frame.inputs.size()));
        data.insert(data.end(), frame.inputs.begin(), frame.inputs.end());
    }
    return data;
}

std::vector<uint8_t> Pack(const std::vector<uint8_t>& bytes)
{
    uLongf size = compressBound(bytes.size());
    std::vector<uint8_t> out(size);
    // compressBound gives the worst case; compress2 replaces size with the length it wrote.
    compress2(out.data(), &size, bytes.data(), bytes.size(), 9);
    out.resize(size);
    return out;
}

RZXBuilder::RZXBuilder()
{
    // Signature, version and the four flag bytes make 10 bytes, the offset where FirstBlock
    // starts.
    m_bytes = {'R', 'Z', 'X', '!', 0, 13};
    PutDword(m_bytes, 0);
}

RZXBuilder& RZXBuilder::Block(uint8_t id, const std::vector<uint8_t>& payload)
{
    m_bytes.push_back(id);
    PutDword(m_bytes, static_cast<uint32_t>(payload.size() + 5));
    m_bytes.insert(m_bytes.end(), payload.begin(), payload.end());
    return *this;
}

RZXBuilder& RZXBuilder::Raw(const std::vector<uint8_t>& bytes)
{
    m_bytes.insert(m_bytes.end(), bytes.begin(), bytes.end());
    return *this;
}

RZXBuilder& RZXBuilder::Creator(const std::string& name, uint16_t major, uint16_t minor,
                                const std::vector<uint8_t>& custom)
{
    std::vector<uint8_t> payload(20, 0);
    // Longer names are cut to 20 bytes and shorter ones keep zero padding, so the version is at
    // payload offset 20.
    std::copy(name.begin(), name.begin() + std::min<size_t>(name.size(), 20), payload.begin());
    PutWord(payload, major);
    PutWord(payload, minor);
    payload.insert(payload.end(), custom.begin(), custom.end());
    return Block(0x10, payload);
}

RZXBuilder& RZXBuilder::Snapshot(const std::vector<uint8_t>& image, const std::string& type,
                                 bool compressed)
{
    std::vector<uint8_t> payload;
    PutDword(payload, compressed ? 2 : 0);
    for (size_t i = 0; i < 4; ++i)
        payload.push_back(i < type.size() ? static_cast<uint8_t>(type[i]) : 0);
    // The unpacked size, even for packed data. It lies 13 bytes into the block, after the 5-byte
    // head, flags and type.
    PutDword(payload, static_cast<uint32_t>(image.size()));
    const std::vector<uint8_t> data = compressed ? Pack(image) : image;
    payload.insert(payload.end(), data.begin(), data.end());
    return Block(0x30, payload);
}

RZXBuilder& RZXBuilder::External(const std::string& name)
{
    std::vector<uint8_t> payload;
    // Flag 1 marks an external descriptor; type, size and checksum stay zero.
    PutDword(payload, 1);
    PutDword(payload, 0);
    PutDword(payload, 0);
    PutDword(payload, 0);
    payload.insert(payload.end(), name.begin(), name.end());
    payload.push_back(0);
    return Block(0x30, payload);
}

RZXBuilder& RZXBuilder::Recording(const std::vector<Frame>& frames, bool compressed,
                                  int64_t frame_count)
{
    std::vector<uint8_t> payload;
    PutDword(payload, static_cast<uint32_t>(frame_count < 0 ? static_cast<int64_t>(frames.size())
                                                            : frame_count));
    payload.push_back(0);
    PutDword(payload, 0);
    PutDword(payload, compressed ? 2 : 0);
    const std::vector<uint8_t> data = compressed ? Pack(FrameData(frames)) : FrameData(frames);
    payload.insert(payload.end(), data.begin(), data.end());
    return Block(0x80, payload);
}

PlayRig::PlayRig()
{
    {
        // The braces close the stream, so the ROM is fully written before the cache can look for
        // it.
        std::ofstream out(m_roms.Path() / "48.rom", std::ios::binary);
        const std::vector<uint8_t> rom(0x4000, 0x00);
        out.write(reinterpret_cast<const char*>(rom.data()),
                  static_cast<std::streamsize>(rom.size()));
    }
    ROMCache::Sources sources;
    const std::filesystem::path folder = m_roms.Path();
    sources.romsFolder = [folder] { return folder; };
    sources.configuredFile = [](RomId) { return std::optional<std::filesystem::path>(); };
    sources.log = [](LogSeverity, const std::string&) {};
    m_cache = std::make_unique<ROMCache>(std::move(sources));
    host.SetROMCache(m_cache.get());
    host.SetThrottle(false);
}

PlayRig::~PlayRig() = default;

TQError PlayRig::Load(const std::vector<uint8_t>& bytes, const std::string& name)
{
    auto source = std::make_shared<DataSource>();
    source->SetInMemoryData(memview(bytes), name);
    return host.GetMedia().LoadDataSource(source, false);
}

TQError PlayRig::LoadFile(const std::filesystem::path& path)
{
    return host.GetMedia().LoadFile(path.string(), false);
}

uint32_t PlayRig::Play(uint32_t limit)
{
    uint32_t ticks = 0;
    // The limit keeps a recording that does not end from hanging the test; a result equal to it
    // may mean playback was cut short.
    while (host.GetMedia().IsPlayingRZX() && ticks < limit)
    {
        (void)host.Tick(0);
        ++ticks;
    }
    return ticks;
}

uint8_t PlayRig::Peek(uint16_t address) const
{
    const Machine* machine = host.GetMachine();
    return machine != nullptr ? machine->ReadByte(address) : 0;
}

std::vector<std::string> PlayRig::TakeMessages()
{
    std::vector<std::string> texts;
    UserMessage message;
    while (host.PopMessageForUser(message))
        texts.push_back(message.text);
    return texts;
}

} // namespace rzxtest

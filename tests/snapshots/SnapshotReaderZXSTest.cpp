// The .zxs reader over files built here: stored and deflated chunks, every chunk kind, odd sizes
// with their pad byte, and damaged copies that give their designed error.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <zlib.h>

#include "SnapshotTestKit.h"
#include "peripherals/AY8912.h"
#include "snapshots/SnapshotLoad.h"
#include "snapshots/SnapshotReader.h"

using namespace snaptest;

namespace
{

using Bytes = std::vector<uint8_t>;

void PutDword(Bytes& out, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

Bytes Chunk(const std::string& id, const Bytes& data)
{
    Bytes out(id.begin(), id.end());
    PutDword(out, static_cast<uint32_t>(data.size()));
    out.insert(out.end(), data.begin(), data.end());
    if (data.size() % 2 != 0)
        out.push_back(0);
    return out;
}

// The payload as a type 8 chunk stores it: 4 unread bytes, CRC-32, length, raw deflate.
Bytes Deflated(const Bytes& payload)
{
    Bytes raw(compressBound(static_cast<uLong>(payload.size())) + 64);
    z_stream stream{};
    EXPECT_EQ(deflateInit2(&stream, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY), Z_OK);
    stream.next_in = const_cast<Bytef*>(payload.data());
    stream.avail_in = static_cast<uInt>(payload.size());
    stream.next_out = raw.data();
    stream.avail_out = static_cast<uInt>(raw.size());
    EXPECT_EQ(deflate(&stream, Z_FINISH), Z_STREAM_END);
    raw.resize(stream.total_out);
    deflateEnd(&stream);
    Bytes out;
    PutDword(out, 0);
    PutDword(out,
             static_cast<uint32_t>(crc32(0, payload.data(), static_cast<uInt>(payload.size()))));
    PutDword(out, static_cast<uint32_t>(payload.size()));
    out.insert(out.end(), raw.begin(), raw.end());
    return out;
}

Bytes ZXSPage(uint8_t page)
{
    Bytes bytes(16384);
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<uint8_t>(page * 3 + i % 7);
    return bytes;
}

struct ZXSFile
{
    uint16_t hardware = 48;
    uint16_t compression = 8;
    std::vector<Bytes> chunks;

    Bytes Build() const
    {
        Bytes body = Chunk(
            "fmtz", {2, 1, static_cast<uint8_t>(hardware), static_cast<uint8_t>(hardware >> 8), 0,
                     0, static_cast<uint8_t>(compression), static_cast<uint8_t>(compression >> 8)});
        for (const Bytes& chunk : chunks)
            body.insert(body.end(), chunk.begin(), chunk.end());
        Bytes out = {'R', 'I', 'F', 'F'};
        PutDword(out, static_cast<uint32_t>(body.size() + 4));
        out.insert(out.end(), {'S', 'N', 'A', 'P'});
        out.insert(out.end(), body.begin(), body.end());
        return out;
    }
    Bytes Data(const Bytes& payload) const
    {
        return compression == 8 ? Deflated(payload) : payload;
    }
};

Bytes Registers()
{
    Bytes regs;
    for (uint16_t pair : {0x1234, 0x5678, 0x9ABC, 0xDEF0, 0x1111, 0x2222, 0x3333, 0x4444, 0x5555,
                          0x5C3A, 0x8000, 0xFF00})
    {
        regs.push_back(static_cast<uint8_t>(pair));
        regs.push_back(static_cast<uint8_t>(pair >> 8));
    }
    regs.insert(regs.end(), {0x3F, 0x85, 1, 0, 2});
    PutDword(regs, 100);
    return regs;
}

class SnapshotReaderZXSTest : public ::testing::Test
{
protected:
    TQError Load(const Bytes& bytes)
    {
        std::unique_ptr<SnapshotReader> reader;
        return SnapshotLoad::Run(host, MakeSource(bytes, "x.zxs"), reader);
    }

    SettingsGuard settings;
    FakeHost host;
};

TEST_F(SnapshotReaderZXSTest, FilesOfBothTypesLoadEveryChunk)
{
    for (uint16_t compression : {0, 8})
    {
        SCOPED_TRACE(compression);
        ZXSFile file;
        file.compression = compression;
        file.chunks.push_back(Chunk("rZ80", Registers()));
        file.chunks.push_back(Chunk("r048", {0x05, 0, 0, 0, 0, 0, 0, 0, 0}));
        Bytes r128 = {0x13, 7};
        for (uint8_t reg = 0; reg < 16; ++reg)
            r128.push_back(reg);
        file.chunks.push_back(Chunk("r128", r128));
        file.chunks.push_back(Chunk("odd!", {1, 2, 3}));
        for (uint8_t page = 0; page < 8; ++page)
            file.chunks.push_back(Chunk("ram" + std::to_string(page), file.Data(ZXSPage(page))));
        file.chunks.push_back(Chunk("LIST", {'I', 'N', 'F', 'O'}));
        ASSERT_EQ(Load(file.Build()), TQError::ok);

        Speccy& m = *host.AnySpectrum();
        EXPECT_EQ(m.GetModel(), MachineModel::spectrum128);
        const tolz80::Z80& cpu = m.GetZ80();
        EXPECT_EQ(cpu.AF(), 0x1234);
        EXPECT_EQ(cpu.PC, 0x8000);
        EXPECT_EQ(cpu.SP(), 0xFF00);
        EXPECT_EQ(cpu.VisibleR(), 0x85);
        EXPECT_TRUE(cpu.IFF1);
        EXPECT_FALSE(cpu.IFF2);
        EXPECT_EQ(cpu.IM, 2);
        EXPECT_EQ(m.GetLastFEValue(), 0x05);
        EXPECT_EQ(m.GetLast7FFD(), 0x13);
        EXPECT_EQ(m.GetBuiltInSoundChip()->GetSelectedRegister(), 7);
        for (uint8_t page = 0; page < 8; ++page)
            EXPECT_EQ(Bytes(m.GetRAMPage(page), m.GetRAMPage(page) + 16384), ZXSPage(page))
                << +page;
    }
}

TEST_F(SnapshotReaderZXSTest, DamagedFilesGiveTheirDesignedError)
{
    ZXSFile good;
    good.chunks.push_back(Chunk("ram5", good.Data(ZXSPage(5))));
    const Bytes base = good.Build();

    Bytes bad_crc = base;
    bad_crc[12 + 16 + 8 + 4] ^= 0xFF;
    Bytes cut = base;
    cut.resize(cut.size() - 10);
    Bytes not_riff = base;
    not_riff[3] = 'X';
    ZXSFile bad_type;
    bad_type.compression = 1;
    ZXSFile short_r048;
    short_r048.chunks.push_back(Chunk("r048", Bytes(8, 0)));
    ZXSFile big_page;
    Bytes big = Deflated(Bytes(16385, 0));
    big_page.chunks.push_back(Chunk("ram5", big));
    ZXSFile short_page;
    short_page.compression = 0;
    short_page.chunks.push_back(Chunk("ram5", Bytes(100, 0)));
    ZXSFile tape_past_end;
    Bytes tape(12, 0);
    tape[8] = 0xFF;
    tape[9] = 0xFF;
    tape[10] = 0xFF;
    tape[11] = 0xFF;
    tape_past_end.chunks.push_back(Chunk("tape", Deflated(tape)));

    struct Case
    {
        const char* name;
        Bytes bytes;
        TQError result;
    };
    const Case cases[] = {
        {"eleven bytes", Bytes(base.begin(), base.begin() + 11), TQError::bad_snapshot},
        {"not RIFF", not_riff, TQError::bad_snapshot},
        {"a changed CRC", bad_crc, TQError::compression_error},
        {"cut inside a chunk", cut, TQError::bad_snapshot},
        {"compression type 1", bad_type.Build(), TQError::not_supported},
        {"an r048 of 8 bytes", short_r048.Build(), TQError::bad_snapshot},
        {"a page payload over 16,384", big_page.Build(), TQError::bad_snapshot},
        {"a stored page of 100 bytes", short_page.Build(), TQError::bad_snapshot},
        {"a tape image of 4 GiB", tape_past_end.Build(), TQError::bad_snapshot},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Load(c.bytes), c.result);
    }
}

} // namespace

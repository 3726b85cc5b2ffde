// The 128K halves of the SNA and Z80 readers, on a stand-in machine that records what the readers
// hand to the 128K models: RAM pages in their order, the paging ports and the ROM images.

#include <gtest/gtest.h>

#include "SnapshotTestKit.h"
#include "snapshots/SnapshotReaderSNA.h"
#include "snapshots/SnapshotReaderZ80.h"

using namespace snaptest;

namespace
{

std::vector<uint8_t> Filled(uint8_t value)
{
    return std::vector<uint8_t>(16384, value);
}

class Snapshot128Test : public ::testing::Test
{
protected:
    Snapshot128Test() { host.build128 = true; }

    SettingsGuard settings;
    FakeHost host;
};

TEST_F(Snapshot128Test, SnaPagesFollowThePagedInPageAndTheFileLength)
{
    struct Case
    {
        uint8_t port;
        int extra_pages; // pages after the PC and port bytes
        // The block (0 page 5, 1 page 2, 2 the paged page, 3.. the rest) each page ends with;
        // -1 for a page the file leaves alone.
        std::array<int, 8> source;
    };
    const Case cases[] = {
        {0x05, 6, {3, 4, 1, 5, 6, 2, 7, 8}}, {0x02, 5, {3, 4, 2, 5, 6, 0, 7, -1}},
        {0x02, 6, {3, 4, 2, 5, 6, 0, 7, 8}}, {0x00, 5, {2, 3, 1, 4, 5, 0, 6, 7}},
        {0x30, 6, {2, 3, 1, 4, 5, 0, 6, 7}}, {0x17, 5, {3, 4, 1, 5, 6, 0, 7, 2}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.port) + "/" + std::to_string(c.extra_pages));
        SNAImage image;
        image.ram.clear();
        for (uint8_t block = 0; block < 3; ++block)
            Append(image.ram, Filled(static_cast<uint8_t>(0x10 + block)));
        std::vector<uint8_t> bytes = image.Build();
        Append(bytes, std::vector<uint8_t>{0x34, 0x12, c.port, 0});
        for (int block = 0; block < c.extra_pages; ++block)
            Append(bytes, Filled(static_cast<uint8_t>(0x13 + block)));

        SnapshotReaderSNA reader(host, MakeSource(bytes, "t.sna"));
        ASSERT_EQ(reader.Load(), TQError::ok);
        Fake128& m = *host.Spectrum128();
        EXPECT_EQ(m.GetModel(), MachineModel::spectrum128);
        EXPECT_EQ(m.GetZ80().PC, 0x1234);
        // The SP is taken as it is: a 128K file carries its PC.
        EXPECT_EQ(m.GetZ80().SP(), 0x8000);
        EXPECT_EQ(m.writes7FFD, std::vector<uint8_t>{c.port});
        for (uint8_t page = 0; page < 8; ++page)
        {
            SCOPED_TRACE(page);
            const uint8_t expected =
                c.source[page] < 0 ? 0 : static_cast<uint8_t>(0x10 + c.source[page]);
            EXPECT_EQ(m.pages[page], Filled(expected));
        }
    }
}

TEST_F(Snapshot128Test, Z80PagesPortsAndRomsOnThe128Family)
{
    struct Case
    {
        uint16_t length;
        uint8_t hardware;
        MachineModel model;
        bool port1ffd;
    };
    const Case cases[] = {
        {54, 4, MachineModel::spectrum128, false},
        {55, 7, MachineModel::plus3, true},
        {23, 3, MachineModel::spectrum128, false},
        {55, 12, MachineModel::plus2, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.length) + "/" + std::to_string(c.hardware));
        Z80Extra extra{.length = c.length, .hardware = c.hardware, .port7ffd = 0x13};
        extra.port1ffd = 0x04;
        extra.tLow = 100;
        extra.tHigh = 0;
        extra.pad = false;
        std::vector<uint8_t> bytes = extra.Build(Z80Header{});
        for (uint8_t page = 3; page <= 10; ++page)
            Append(bytes, Z80Block(page, Filled(static_cast<uint8_t>(0x40 + page)), page % 2));
        Append(bytes, Z80Block(12, Filled(0xEE), true));
        Append(bytes, Z80Block(0, Filled(0xA0), true));
        Append(bytes, Z80Block(2, Filled(0xA2), false));

        SnapshotReaderZ80 reader(host, MakeSource(bytes, "t.z80"));
        ASSERT_EQ(reader.Load(), TQError::ok);
        Fake128& m = *host.Spectrum128();
        EXPECT_EQ(m.GetModel(), c.model);
        for (uint8_t page = 0; page < 8; ++page)
        {
            SCOPED_TRACE(page);
            EXPECT_EQ(m.pages[page], Filled(static_cast<uint8_t>(0x43 + page)));
        }
        EXPECT_EQ(m.writes7FFD, std::vector<uint8_t>{0x13});
        EXPECT_EQ(m.writes1FFD, c.port1ffd ? std::vector<uint8_t>{0x04} : std::vector<uint8_t>{});
        ASSERT_EQ(m.romWrites.size(), 2u);
        EXPECT_EQ(m.romWrites[0].first, 1u);
        EXPECT_EQ(m.romWrites[0].second, Filled(0xA0));
        EXPECT_EQ(m.romWrites[1].first, 0u);
        EXPECT_EQ(m.romWrites[1].second, Filled(0xA2));
        if (c.length != 23)
        {
            // The stand-in keeps the 48K's frame of 69,888 T-states.
            EXPECT_EQ(m.GetZ80().tStates, 2u * 17472 - 100 - 1);
        }
    }
}

} // namespace

#include "foundation/IntelHex.h"

#include <fstream>
#include <numeric>

#include <gtest/gtest.h>

#include "support/TestData.h"

namespace
{

std::string ReadText(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<uint8_t> HexBytes(std::string_view text)
{
    return {text.begin(), text.end()};
}

TEST(IntelHexTest, WriteRecords)
{
    testsupport::TempDir dir;
    const auto path = dir.Path() / "out.hex";

    ASSERT_TRUE(utils::WriteIntelHexFile(path, memview(), 0x8000));
    EXPECT_EQ(ReadText(path), ":00000001FF\n");

    const std::vector<uint8_t> three = {0x02, 0x33, 0x7A};
    ASSERT_TRUE(utils::WriteIntelHexFile(path, three, 0x0030));
    EXPECT_EQ(ReadText(path), ":0300300002337A1E\n:00000001FF\n");

    std::vector<uint8_t> block(33);
    std::iota(block.begin(), block.end(), 0);
    ASSERT_TRUE(utils::WriteIntelHexFile(path, block, 32768));
    const std::string text = ReadText(path);
    EXPECT_EQ(text, ":20800000000102030405060708090A0B0C0D0E0F101112131415161718191A1B1C1D1E1F70\n"
                    ":01802000203F\n"
                    ":00000001FF\n");
}

TEST(IntelHexTest, AddressWrapsPastFFFF)
{
    testsupport::TempDir dir;
    const auto path = dir.Path() / "wrap.hex";
    const std::vector<uint8_t> block(40, 0xAA);
    ASSERT_TRUE(utils::WriteIntelHexFile(path, block, 0xFFF0));
    const std::string text = ReadText(path);
    EXPECT_EQ(text.substr(0, 9), ":20FFF000");
    EXPECT_NE(text.find("\n:08001000"), std::string::npos); // 0xFFF0 + 32 wraps to 0x0010

    std::optional<uint16_t> start;
    std::vector<uint8_t> decoded;
    EXPECT_EQ(utils::DecodeIntelHex(HexBytes(text), decoded, start), TQError::ok);
    EXPECT_EQ(decoded, block);
    EXPECT_EQ(start, 0xFFF0);
}

TEST(IntelHexTest, WriteThenDecodeRoundTrip)
{
    testsupport::TempDir dir;
    const auto path = dir.Path() / "round.hex";
    std::vector<uint8_t> block(1000);
    for (size_t i = 0; i < block.size(); ++i)
        block[i] = static_cast<uint8_t>(i * 37 + 11);
    ASSERT_TRUE(utils::WriteIntelHexFile(path, block, 0x5B00));
    const std::string text = ReadText(path);
    std::optional<uint16_t> start;
    std::vector<uint8_t> decoded;
    EXPECT_EQ(utils::DecodeIntelHex(HexBytes(text), decoded, start), TQError::ok);
    EXPECT_EQ(decoded, block);
    EXPECT_EQ(start, 0x5B00);
}

TEST(IntelHexTest, WriteToAnUnwritablePlaceFails)
{
    testsupport::TempDir dir;
    EXPECT_FALSE(utils::WriteIntelHexFile(dir.Path() / "missing" / "x.hex", memview(), 0));
    EXPECT_FALSE(utils::WriteIntelHexFile(dir.Path(), memview(), 0));
}

TEST(IntelHexTest, Decode)
{
    struct Case
    {
        const char* name;
        std::string text;
        TQError result;
        std::vector<uint8_t> bytes;
        std::optional<uint16_t> start;
    };
    const std::string end = ":00000001FF\n";
    const Case cases[] = {
        {"one record", ":0300300002337A1E\n" + end, TQError::ok, {2, 51, 122}, 48},
        {"lower-case digits", ":0300300002337a1e\n" + end, TQError::ok, {2, 51, 122}, 48},
        {"CR LF line ends", ":0300300002337A1E\r\n:00000001FF\r\n", TQError::ok, {2, 51, 122}, 48},
        {"bad checksum", ":0300300002337A1F\n" + end, TQError::bad_param, {}, std::nullopt},
        {"type 04", ":020000040000FA\n" + end, TQError::not_supported, {}, std::nullopt},
        {"first line empty", "\n:0300300002337A1E\n", TQError::bad_snapshot, {}, std::nullopt},
        {"records in file order",
         ":020100001122CA\n:02000000334487\n" + end,
         TQError::ok,
         {0x11, 0x22, 0x33, 0x44},
         256},
        {"no end record", ":0300300002337A1E", TQError::ok, {2, 51, 122}, 48},
        {"end record stops reading", end + "garbage", TQError::ok, {}, std::nullopt},
        {"end record fields unchecked",
         ":FF12340100\n:0300300002337A1E\n",
         TQError::ok,
         {},
         std::nullopt},
        {"ten characters", ":000000001\n", TQError::bad_snapshot, {}, std::nullopt},
        {"even length", ":00000000000\n", TQError::bad_snapshot, {}, std::nullopt},
        {"no colon", "00000000000\n", TQError::bad_snapshot, {}, std::nullopt},
        {"bad header digit", ":0G00000000F\n", TQError::bad_snapshot, {}, std::nullopt},
        {"count beyond the line", ":05003000023301\n", TQError::bad_snapshot, {}, std::nullopt},
        {"bad data digit", ":0300300002X37A1E\n", TQError::bad_snapshot, {}, std::nullopt},
        {"trailing space", ":0300300002337A1E \n", TQError::bad_snapshot, {}, std::nullopt},
        {"characters after checksum ignored",
         ":0300300002337A1E99\n",
         TQError::ok,
         {2, 51, 122},
         48},
        {"bytes before a failure stay",
         ":0300300002337A1E\n:0300300002337A1F\n",
         TQError::bad_param,
         {2, 51, 122},
         48},
        {"empty text", "", TQError::ok, {}, std::nullopt},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::optional<uint16_t> start;
        std::vector<uint8_t> out = {0xEE}; // cleared first
        EXPECT_EQ(utils::DecodeIntelHex(HexBytes(c.text), out, start), c.result);
        EXPECT_EQ(out, c.bytes);
        EXPECT_EQ(start, c.start);
    }
}

TEST(IntelHexTest, DecodeKeepsAStartAddressGivenOnEntry)
{
    std::optional<uint16_t> start = 0x1234;
    std::vector<uint8_t> out;
    EXPECT_EQ(utils::DecodeIntelHex(HexBytes(":0300300002337A1E\n"), out, start), TQError::ok);
    EXPECT_EQ(start, 0x1234);
    EXPECT_EQ(out.size(), 3u);
}

} // namespace

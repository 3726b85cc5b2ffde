#include "foundation/Compression.h"

#include <random>

#include <gtest/gtest.h>
#include <zlib.h>

namespace
{

std::vector<uint8_t> RandomBytes(size_t size, uint32_t seed)
{
    std::mt19937 random(seed);
    std::vector<uint8_t> bytes(size);
    for (auto& byte : bytes)
        byte = static_cast<uint8_t>(random());
    return bytes;
}

std::vector<uint8_t> ZlibCompress(const std::vector<uint8_t>& input, int level = 9)
{
    uLongf length = compressBound(input.size());
    std::vector<uint8_t> out(length);
    EXPECT_EQ(compress2(out.data(), &length, input.data(), input.size(), level), Z_OK);
    out.resize(length);
    return out;
}

TEST(CompressionTest, DeflateThenInflateRoundTrips)
{
    struct Case
    {
        const char* name;
        std::vector<uint8_t> input;
    };
    std::vector<uint8_t> mixed = RandomBytes(70000, 1);
    mixed.insert(mixed.end(), 200000, 0x00); // more than one 64 KiB output step
    std::vector<uint8_t> text;
    for (int i = 0; i < 5000; ++i)
        for (char c : std::string("10 PRINT \"HELLO\": GOTO 10\n"))
            text.push_back(static_cast<uint8_t>(c));
    const Case cases[] = {
        {"equal bytes", std::vector<uint8_t>(1000, 0x41)},
        {"page of zeros", std::vector<uint8_t>(16384, 0)},
        {"text", text},
        {"random then zeros", mixed},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> packed;
        ASSERT_TRUE(utils::Deflate(packed, c.input.data(), c.input.size()));
        EXPECT_LT(packed.size(), c.input.size());
        std::vector<uint8_t> unpacked;
        EXPECT_EQ(utils::Inflate(packed.data(), packed.size(), unpacked, c.input.size()),
                  TQError::ok);
        EXPECT_EQ(unpacked, c.input);
    }
}

TEST(CompressionTest, DeflateWritesALevel9ZlibStream)
{
    const std::vector<uint8_t> input(1000, 0x55);
    std::vector<uint8_t> packed;
    ASSERT_TRUE(utils::Deflate(packed, input.data(), input.size()));
    ASSERT_GE(packed.size(), 2u);
    EXPECT_EQ(packed[0], 0x78);
    EXPECT_EQ(packed[1], 0xDA); // level 9: best compression
    EXPECT_EQ(packed, ZlibCompress(input));
}

TEST(CompressionTest, DeflateFallsBackToAPlainCopy)
{
    std::vector<uint8_t> out = {9, 9};
    EXPECT_FALSE(utils::Deflate(out, nullptr, 0));
    EXPECT_TRUE(out.empty());

    const std::vector<uint8_t> random = RandomBytes(5000, 7);
    EXPECT_FALSE(utils::Deflate(out, random.data(), random.size()));
    EXPECT_EQ(out, random);

    const std::vector<uint8_t> tiny = {1};
    EXPECT_FALSE(utils::Deflate(out, tiny.data(), tiny.size()));
    EXPECT_EQ(out, tiny);
}

// A stream that exactly fills its last 64 KiB output step counts as not compressed, while one
// byte less is kept. The input is random bytes (stored nearly one to one) followed by zeros
// (almost free), with the random part's length searched so that zlib's level-9 output is exactly
// the size wanted.
std::vector<uint8_t> InputCompressingTo(size_t wanted)
{
    const std::vector<uint8_t> random = RandomBytes(70000, 42);
    for (size_t zeros : {4000, 4001, 4002, 4003, 4005, 4008, 4013})
    {
        for (size_t length = 65400; length < 65560; ++length)
        {
            std::vector<uint8_t> input(random.begin(), random.begin() + length);
            input.insert(input.end(), zeros, 0);
            if (ZlibCompress(input).size() == wanted)
                return input;
        }
    }
    return {};
}

TEST(CompressionTest, DeflateAtTheSixtyFourKiBBoundary)
{
    struct Case
    {
        size_t compressed_size;
        bool compressed;
    };
    const Case cases[] = {{65535, true}, {65536, false}, {65537, true}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.compressed_size);
        const std::vector<uint8_t> input = InputCompressingTo(c.compressed_size);
        ASSERT_FALSE(input.empty()) << "no input found that compresses to the size wanted";
        std::vector<uint8_t> out;
        EXPECT_EQ(utils::Deflate(out, input.data(), input.size()), c.compressed);
        if (c.compressed)
        {
            EXPECT_EQ(out.size(), c.compressed_size);
            std::vector<uint8_t> back;
            EXPECT_EQ(utils::Inflate(out.data(), out.size(), back), TQError::ok);
            EXPECT_EQ(back, input);
        }
        else
        {
            EXPECT_EQ(out, input);
        }
    }
}

TEST(CompressionTest, InflateRejectsDamagedStreams)
{
    const std::vector<uint8_t> input(3000, 0x12);
    const std::vector<uint8_t> packed = ZlibCompress(input);

    struct Case
    {
        const char* name;
        std::vector<uint8_t> stream;
    };
    std::vector<uint8_t> truncated(packed.begin(), packed.end() - 3);
    std::vector<uint8_t> bad_checksum = packed;
    bad_checksum.back() ^= 0x01;
    std::vector<uint8_t> bad_header = packed;
    bad_header[0] = 0x00;
    const Case cases[] = {
        {"truncated", truncated},
        {"bad Adler-32", bad_checksum},
        {"bad header", bad_header},
        {"empty", {}},
        {"not zlib", {'h', 'e', 'l', 'l', 'o'}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> out;
        EXPECT_EQ(utils::Inflate(c.stream.data(), c.stream.size(), out),
                  TQError::compression_error);
    }
}

TEST(CompressionTest, InflateIgnoresBytesAfterTheStream)
{
    const std::vector<uint8_t> input(500, 0x34);
    std::vector<uint8_t> packed = ZlibCompress(input, 6);
    packed.insert(packed.end(), {1, 2, 3, 4});
    std::vector<uint8_t> out = {0xFF};
    EXPECT_EQ(utils::Inflate(packed.data(), packed.size(), out), TQError::ok);
    EXPECT_EQ(out, input);
}

TEST(CompressionTest, InflateStopsAtTheOutputCap)
{
    const std::vector<uint8_t> input(100000, 0); // 100 KB from about 100 bytes
    const std::vector<uint8_t> packed = ZlibCompress(input);
    struct Case
    {
        uint64_t cap;
        TQError result;
    };
    const Case cases[] = {
        {100000, TQError::ok},
        {99999, TQError::compression_error},
        {65536, TQError::compression_error},
        {0, TQError::compression_error},
        {UINT64_MAX, TQError::ok},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.cap);
        std::vector<uint8_t> out;
        EXPECT_EQ(utils::Inflate(packed.data(), packed.size(), out, c.cap), c.result);
        EXPECT_LE(out.size(), std::min<uint64_t>(c.cap, 100000) + 1);
    }
}

TEST(CompressionTest, InflateOfABombStopsAtTheDefaultCap)
{
    // About 40 MiB of zeros squeezed into a few hundred KB: past the 32 MiB default, so it is
    // refused without the whole output ever being held.
    z_stream stream{};
    ASSERT_EQ(deflateInit(&stream, Z_BEST_SPEED), Z_OK);
    std::vector<uint8_t> packed(1 << 20);
    stream.next_out = packed.data();
    stream.avail_out = static_cast<uInt>(packed.size());
    const std::vector<uint8_t> zeros(1 << 20, 0);
    for (int i = 0; i < 40; ++i)
    {
        stream.next_in = const_cast<Bytef*>(zeros.data());
        stream.avail_in = static_cast<uInt>(zeros.size());
        ASSERT_EQ(deflate(&stream, i == 39 ? Z_FINISH : Z_NO_FLUSH), i == 39 ? Z_STREAM_END : Z_OK);
    }
    packed.resize(stream.total_out);
    deflateEnd(&stream);

    std::vector<uint8_t> out;
    EXPECT_EQ(utils::Inflate(packed.data(), packed.size(), out), TQError::compression_error);
    EXPECT_LE(out.size(), utils::kDefaultInflateLimit + 1);
}

} // namespace

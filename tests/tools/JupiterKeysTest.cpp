#include "tools/JupiterKeys.h"

#include <gtest/gtest.h>

#include "tools/JupiterReports.h"

namespace
{

TEST(JupiterKeysTest, KeyNamesGiveTheMatrixCodes)
{
    struct Case
    {
        const char* name;
        uint8_t code;
    };
    const Case cases[] = {
        {"V", 0},           {"C", 7},       {"B", 8},       {"Q", 37},     {"A", 38},
        {"0", 35},          {"1", 36},      {"Space", 32},  {"Enter", 33}, {"Symbol Shift", 31},
        {"Caps Shift", 39}, // the long names are matched exactly
        {"q", 127},         {"enter", 127}, {"Shift", 127}, {"", 127},     {"Fire", 127},
        {" ", 127},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(jupiterutils::KeyCodeFromName(c.name), c.code);
    }
}

// Every printable character has exactly one way to be typed; nothing else has one.
TEST(JupiterKeysTest, EveryPrintableCharacterIsTyped)
{
    for (uint32_t c = 0; c < 256; ++c)
    {
        SCOPED_TRACE(c);
        const std::optional<uint16_t> entry = jupiterutils::TypingEntry(static_cast<uint8_t>(c));
        ASSERT_EQ(entry.has_value(), c >= 32 && c <= 127);
        if (!entry)
            continue;
        const auto modifier = static_cast<uint8_t>(*entry >> 8);
        const auto key = static_cast<uint8_t>(*entry);
        EXPECT_LT(key, 40);
        EXPECT_TRUE(modifier == 0xFF || modifier == jupiterutils::kKeyCapsShift ||
                    modifier == jupiterutils::kKeySymbolShift);
        const bool upper = c >= 'A' && c <= 'Z';
        EXPECT_EQ(modifier == jupiterutils::kKeyCapsShift, upper);
    }
    EXPECT_EQ(jupiterutils::TypingEntry('H'), 0x2701);
    EXPECT_EQ(jupiterutils::TypingEntry('h'), 0xFF01);
    EXPECT_EQ(jupiterutils::TypingEntry(';'), 0x1F1A);
}

TEST(JupiterKeysTest, ErrorTexts)
{
    EXPECT_EQ(jupiterutils::ErrorText(0), "<Bad Error # 0>");
    EXPECT_EQ(jupiterutils::ErrorText(10), "Tape error");
    EXPECT_EQ(jupiterutils::ErrorText(14), "Word unlistable");
    EXPECT_EQ(jupiterutils::ErrorText(100), "<Bad Error # 100>");
    EXPECT_EQ(jupiterutils::ErrorText(255), "OK");
}

} // namespace

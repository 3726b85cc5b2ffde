#include <array>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "machine/FPNumber.h"

namespace
{

TEST(FPNumberTest, FloatingAndSmallIntegerForms)
{
    struct Case
    {
        const char* name;
        std::array<uint8_t, 5> bytes;
        std::string text;
        double value;
    };
    const Case cases[] = {
        {"one", {0x81, 0x00, 0x00, 0x00, 0x00}, "1.000000", 1.0},
        {"a half", {0x80, 0x00, 0x00, 0x00, 0x00}, "0.500000", 0.5},
        {"ten", {0x84, 0x20, 0x00, 0x00, 0x00}, "10.000000", 10.0},
        {"minus one", {0x81, 0x80, 0x00, 0x00, 0x00}, "-1.000000", -1.0},
        {"pi", {0x82, 0x49, 0x0F, 0xDA, 0xA2}, "3.141593", 3.14159265346},
        {"minus pi", {0x82, 0xC9, 0x0F, 0xDA, 0xA2}, "-3.141593", -3.14159265346},
        {"small integer", {0x00, 0x00, 0x39, 0x30, 0x00}, "12345", 12345.0},
        {"small integer minus one", {0x00, 0xFF, 0xFF, 0xFF, 0x00}, "-1", -1.0},
        {"any non-zero sign byte is negative", {0x00, 0x01, 0x00, 0x00, 0x00}, "-65536", -65536.0},
        {"zero", {0x00, 0x00, 0x00, 0x00, 0x00}, "0", 0.0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        double value = 99.0;
        EXPECT_EQ(utils::FPToString(c.bytes, &value), c.text);
        EXPECT_NEAR(value, c.value, 1e-9);
        EXPECT_EQ(utils::FPToString(c.bytes), c.text);
    }
}

TEST(FPNumberTest, ExtremeExponentsGiveWholeTexts)
{
    double value = 0;
    const std::array<uint8_t, 5> top{0xFF, 0x7F, 0xFF, 0xFF, 0xFF};
    const std::string largest = utils::FPToString(top, &value);
    EXPECT_DOUBLE_EQ(value, std::ldexp(2.0 - std::ldexp(1.0, -31), 126));
    EXPECT_EQ(largest.size(), 39u + 7u); // 39 integer digits and ".000000"
    EXPECT_TRUE(largest.ends_with(".000000"));

    const std::array<uint8_t, 5> bottom{0x01, 0x00, 0x00, 0x00, 0x00};
    EXPECT_EQ(utils::FPToString(bottom, &value), "0.000000");
    EXPECT_DOUBLE_EQ(value, std::ldexp(1.0, -128));
}

TEST(FPNumberTest, DoubleToFloatingForm)
{
    struct Case
    {
        const char* name;
        double value;
        std::vector<uint8_t> bytes;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double infinity = std::numeric_limits<double>::infinity();
    const Case cases[] = {
        {"zero has no form", 0.0, {}},
        {"one", 1.0, {0x81, 0x00, 0x00, 0x00, 0x00}},
        {"ten", 10.0, {0x84, 0x20, 0x00, 0x00, 0x00}},
        {"minus one", -1.0, {0x81, 0x80, 0x00, 0x00, 0x00}},
        {"a half", 0.5, {0x80, 0x00, 0x00, 0x00, 0x00}},
        {"pi rounded to nearest", 3.14159265358979, {0x82, 0x49, 0x0F, 0xDA, 0xA2}},
        {"65535", 65535.0, {0x90, 0x7F, 0xFF, 0x00, 0x00}},
        {"smallest exponent", std::ldexp(1.0, -128), {0x01, 0x00, 0x00, 0x00, 0x00}},
        {"below the smallest exponent", std::ldexp(1.0, -129), {}},
        {"largest", std::ldexp(2.0 - std::ldexp(1.0, -31), 126), {0xFF, 0x7F, 0xFF, 0xFF, 0xFF}},
        {"above the largest exponent", std::ldexp(1.0, 127), {}},
        {"mantissa rounding up carries into the exponent",
         2.0 - std::ldexp(1.0, -40),
         {0x82, 0x00, 0x00, 0x00, 0x00}},
        {"carry past the largest exponent", std::ldexp(2.0 - std::ldexp(1.0, -40), 126), {}},
        {"not a number", nan, {}},
        {"infinity", -infinity, {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(utils::DoubleToFP(c.value), c.bytes);
    }
}

TEST(FPNumberTest, DoubleToFPReadsBack)
{
    for (const double value : {1.0, -2.5, 0.1, 123456.789, -1e-30, 1e30, 65536.0})
    {
        SCOPED_TRACE(value);
        const std::vector<uint8_t> bytes = utils::DoubleToFP(value);
        ASSERT_EQ(bytes.size(), 5u);
        double back = 0;
        (void)utils::FPToString(std::span<const uint8_t, 5>(bytes.data(), 5), &back);
        EXPECT_NEAR(back, value, std::fabs(value) * 1e-9);
    }
}

} // namespace

// Decoding of single instructions: prefixes, index registers, the CB, ED and DD CB pages, the
// forms this engine writes in its own way, and the Z180 and Game Boy tables.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "VexdisTestKit.h"

using namespace vexdistest;

namespace
{

constexpr uint16_t kDecodeAt = 0x8000;

struct DecodeCase
{
    const char* name;
    uint8_t cpu;
    std::vector<uint8_t> bytes;
    const char* text;
    const char* comment;
    int length;
};

// The mnemonic is padded to 8 columns even when no operand follows.
void CheckCases(const std::vector<DecodeCase>& cases)
{
    for (const DecodeCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        Image image;
        image.Put(kDecodeAt, c.bytes);
        auto context = MakeContext(image);
        context->cpuType = c.cpu;
        const Decoded decoded = DecodeAt(*context, kDecodeAt);
        EXPECT_EQ(decoded.text, c.text);
        EXPECT_EQ(decoded.comment, c.comment);
        EXPECT_EQ(decoded.length, c.length);
    }
}

constexpr uint8_t Z80 = VexdisContext::Z80;
constexpr uint8_t Z180 = VexdisContext::Z180;
constexpr uint8_t GB = VexdisContext::Z80GB;

TEST(VexdisDecodeTest, PrefixChainsTheLaterPrefixWinningAndTheThirdOneData)
{
    CheckCases({
        {"DD before an opcode without hl is consumed", Z80, {0xDD, 0x00}, "nop     ", "", 2},
        {"doubled DD", Z80, {0xDD, 0xDD, 0x21, 0x34, 0x12}, "ld      ix,$1234", "", 5},
        {"FD then DD: DD wins", Z80, {0xFD, 0xDD, 0x21, 0x34, 0x12}, "ld      ix,$1234", "", 5},
        {"DD then FD: FD wins", Z80, {0xDD, 0xFD, 0xE5}, "push    iy", "", 3},
        {"three prefixes are one data line",
         Z80,
         {0xDD, 0xDD, 0xDD, 0x00},
         "db      $dd, $dd, $dd",
         "; Unknown opcode",
         3},
        {"a prefix before ED is consumed", Z80, {0xDD, 0xED, 0x44}, "neg     ", "", 3},
        {"a prefix before an ED hole goes into the data",
         Z80,
         {0xFD, 0xED, 0x77},
         "db      $fd, $ed, $77",
         "; Undocumented 8 T-State NOP",
         3},
        {"ex de,hl keeps hl", Z80, {0xDD, 0xEB}, "ex      de,hl", "", 2},
    });
}

TEST(VexdisDecodeTest, IndexRegisterRules)
{
    CheckCases({
        {"pair", Z80, {0xDD, 0x09}, "add     ix,bc", "", 2},
        {"add ix,ix", Z80, {0xDD, 0x29}, "add     ix,ix", "", 2},
        {"store", Z80, {0xFD, 0x22, 0x00, 0x5C}, "ld      ($5c00),iy", "", 4},
        {"jp (ix)", Z80, {0xDD, 0xE9}, "jp      (ix)", "", 2},
        {"ex (sp),iy", Z80, {0xFD, 0xE3}, "ex      (sp),iy", "", 2},
        {"ld sp,ix", Z80, {0xDD, 0xF9}, "ld      sp,ix", "", 2},
        {"h stays beside (ix+d)", Z80, {0xDD, 0x66, 0x05}, "ld      h,(ix+$05)", "", 3},
        {"l stays beside (iy+d)", Z80, {0xFD, 0x75, 0x80}, "ld      (iy-$80),l", "", 3},
        {"both halves", Z80, {0xDD, 0x64}, "ld      ixh,ixh", "", 2},
        {"iyl from a", Z80, {0xFD, 0x6F}, "ld      iyl,a", "", 2},
        {"immediate half", Z80, {0xDD, 0x26, 0x12}, "ld      ixh,$12", "", 3},
        {"arithmetic on a half", Z80, {0xFD, 0x84}, "add     a,iyh", "", 2},
        {"displacement before the immediate",
         Z80,
         {0xDD, 0x36, 0xFE, 0x10},
         "ld      (ix-$02),$10",
         "",
         4},
        {"inc (iy+d)", Z80, {0xFD, 0x34, 0x7F}, "inc     (iy+$7f)", "", 3},
        {"cp (ix+0)", Z80, {0xDD, 0xBE, 0x00}, "cp      (ix+$00)", "", 3},
    });
}

TEST(VexdisDecodeTest, UnprefixedForms)
{
    CheckCases({
        {"ld a,n", Z80, {0x3E, 0x3E}, "ld      a,$3e", "", 2},
        {"ex af,af'", Z80, {0x08}, "ex      af,af'", "", 1},
        {"djnz backwards", Z80, {0x10, 0xFE}, "djnz    $8000", "", 2},
        {"jr forwards", Z80, {0x18, 0x7F}, "jr      $8081", "", 2},
        {"jr c", Z80, {0x38, 0x80}, "jr      c,$7f82", "", 2},
        {"add a,r", Z80, {0x80}, "add     a,b", "", 1},
        {"sbc a,n", Z80, {0xDE, 0x10}, "sbc     a,$10", "", 2},
        {"sub r has no a,", Z80, {0x90}, "sub     b", "", 1},
        {"cp n has no a,", Z80, {0xFE, 0x10}, "cp      $10", "", 2},
        {"halt    ", Z80, {0x76}, "halt    ", "", 1},
        {"rst", Z80, {0xFF}, "rst     $38", "", 1},
        {"out (n),a", Z80, {0xD3, 0xFE}, "out     ($fe),a", "", 2},
        {"in a,(n)", Z80, {0xDB, 0x1F}, "in      a,($1f)", "", 2},
        {"ld hl,(nn)", Z80, {0x2A, 0x4B, 0x5C}, "ld      hl,($5c4b)", "", 3},
        {"call cc", Z80, {0xDC, 0x00, 0x40}, "call    c,$4000", "", 3},
        {"jp (hl)", Z80, {0xE9}, "jp      (hl)", "", 1},
        {"push af", Z80, {0xF5}, "push    af", "", 1},
        {"rra     ", Z80, {0x1F}, "rra     ", "", 1},
    });
}

TEST(VexdisDecodeTest, CBAndIndexedCBPages)
{
    CheckCases({
        {"rlc b", Z80, {0xCB, 0x00}, "rlc     b", "", 2},
        {"sll (hl)", Z80, {0xCB, 0x36}, "sll     (hl)", "", 2},
        {"swap (hl)", GB, {0xCB, 0x36}, "swap    (hl)", "", 2},
        {"bit 7,a", Z80, {0xCB, 0x7F}, "bit     7,a", "", 2},
        {"set 3,(hl)", Z80, {0xCB, 0xDE}, "set     3,(hl)", "", 2},
        {"rlc (ix+d)", Z80, {0xDD, 0xCB, 0x05, 0x06}, "rlc     (ix+$05)", "", 4},
        {"bit (iy+d) documented", Z80, {0xFD, 0xCB, 0x05, 0x46}, "bit     0,(iy+$05)", "", 4},
        {"bit (ix+d) with a register",
         Z80,
         {0xDD, 0xCB, 0x05, 0x40},
         "bit     0,(ix+$05)",
         "; Undocumented",
         4},
        {"copy of a rotate", Z80, {0xDD, 0xCB, 0x05, 0x00}, "ld      b,rlc (ix+$05)", "", 4},
        {"copy of sll", Z80, {0xFD, 0xCB, 0xFB, 0x37}, "ld      a,sll (iy-$05)", "", 4},
        {"copy of res", Z80, {0xDD, 0xCB, 0x05, 0x80}, "ld      b,res 0,(ix+$05)", "", 4},
        {"copy of set into h", Z80, {0xDD, 0xCB, 0x05, 0xFC}, "ld      h,set 7,(ix+$05)", "", 4},
    });
}

TEST(VexdisDecodeTest, EDPageWithHolesAndUndocumentedForms)
{
    CheckCases({
        {"in f,(c)", Z80, {0xED, 0x70}, "in      f,(c)", "", 2},
        {"out (c),0", Z80, {0xED, 0x71}, "out     (c),0", "", 2},
        {"in a,(c)", Z80, {0xED, 0x78}, "in      a,(c)", "", 2},
        {"sbc hl,de", Z80, {0xED, 0x52}, "sbc     hl,de", "", 2},
        {"ld (nn),bc", Z80, {0xED, 0x43, 0x34, 0x12}, "ld      ($1234),bc", "", 4},
        {"ld hl,(nn) through ED", Z80, {0xED, 0x6B, 0x34, 0x12}, "ld      hl,($1234)", "", 4},
        {"neg     ", Z80, {0xED, 0x44}, "neg     ", "", 2},
        {"neg mirror", Z80, {0xED, 0x54}, "neg     ", "; Undocumented", 2},
        {"retn    ", Z80, {0xED, 0x45}, "retn    ", "", 2},
        {"reti    ", Z80, {0xED, 0x4D}, "reti    ", "", 2},
        {"ret mirror", Z80, {0xED, 0x55}, "ret     ", "; Undocumented", 2},
        {"im 2", Z80, {0xED, 0x5E}, "im      2", "", 2},
        {"im 0 mirror", Z80, {0xED, 0x4E}, "im      0", "; Undocumented", 2},
        {"im 1 mirror", Z80, {0xED, 0x76}, "im      1", "; Undocumented", 2},
        {"im 2 mirror", Z80, {0xED, 0x7E}, "im      2", "; Undocumented", 2},
        {"ld a,r", Z80, {0xED, 0x5F}, "ld      a,r", "", 2},
        {"rld     ", Z80, {0xED, 0x6F}, "rld     ", "", 2},
        {"otdr    ", Z80, {0xED, 0xBB}, "otdr    ", "", 2},
        {"hole in the middle",
         Z80,
         {0xED, 0x77},
         "db      $ed, $77",
         "; Undocumented 8 T-State NOP",
         2},
        {"hole of the Z180",
         Z80,
         {0xED, 0x4C},
         "db      $ed, $4c",
         "; Undocumented 8 T-State NOP",
         2},
        {"hole below 40", Z80, {0xED, 0x00}, "db      $ed, $00", "; Undocumented 8 T-State NOP", 2},
        {"hole between the block rows",
         Z80,
         {0xED, 0xA4},
         "db      $ed, $a4",
         "; Undocumented 8 T-State NOP",
         2},
        {"hole at the top",
         Z80,
         {0xED, 0xFF},
         "db      $ed, $ff",
         "; Undocumented 8 T-State NOP",
         2},
    });
}

TEST(VexdisDecodeTest, Z180Additions)
{
    CheckCases({
        {"slp     ", Z180, {0xED, 0x76}, "slp     ", "; Z180 instruction", 2},
        {"mlt", Z180, {0xED, 0x4C}, "mlt     bc", "; Z180 instruction", 2},
        {"in0", Z180, {0xED, 0x38, 0x10}, "in0     a,($10)", "; Z180 instruction", 3},
        {"out0", Z180, {0xED, 0x09, 0x20}, "out0    ($20),c", "; Z180 instruction", 3},
        {"tst r", Z180, {0xED, 0x34}, "tst     (hl)", "; Z180 instruction", 2},
        {"tst n", Z180, {0xED, 0x64, 0x05}, "tst     $05", "; Z180 instruction", 3},
        {"tstio", Z180, {0xED, 0x74, 0x05}, "tstio   ($05)", "; Z180 instruction", 3},
        {"otimr   ", Z180, {0xED, 0x93}, "otimr   ", "; Z180 instruction", 2},
        {"other ED 00-3F stay holes",
         Z180,
         {0xED, 0x02},
         "db      $ed, $02",
         "; Undocumented 8 T-State NOP",
         2},
        {"the Z80 page stays", Z180, {0xED, 0x44}, "neg     ", "", 2},
    });
}

TEST(VexdisDecodeTest, GameBoyReplacements)
{
    CheckCases({
        {"ld (nn),sp", GB, {0x08, 0x34, 0x12}, "ld      ($1234),sp", "", 3},
        {"stop    ", GB, {0x10}, "stop    ", "", 1},
        {"ld (hli),a", GB, {0x22}, "ld      (hli),a", "", 1},
        {"ld a,(hld)", GB, {0x3A}, "ld      a,(hld)", "", 1},
        {"reti    ", GB, {0xD9}, "reti    ", "", 1},
        {"high page store", GB, {0xE0, 0x10}, "ld      ($ff00+$10),a", "", 2},
        {"high page load", GB, {0xF0, 0x44}, "ld      a,($ff00+$44)", "", 2},
        {"high page through c", GB, {0xE2}, "ld      ($ff00+c),a", "", 1},
        {"add sp with two bytes", GB, {0xE8, 0x34, 0x12}, "add     sp,$1234", "", 3},
        {"ld (nn),a", GB, {0xEA, 0x00, 0xC0}, "ld      ($c000),a", "", 3},
        {"ldhl negative", GB, {0xF8, 0xFE}, "ldhl    sp,-$02", "", 2},
        {"ldhl positive", GB, {0xF8, 0x02}, "ldhl    sp,$02", "", 2},
        {"removed opcode", GB, {0xE3}, "nop     ", "; Undocumented", 1},
        {"DD is one byte", GB, {0xDD, 0x21}, "nop     ", "; Undocumented", 1},
        {"ED is one byte", GB, {0xED, 0x44}, "nop     ", "; Undocumented", 1},
        {"the rest is the Z80's", GB, {0x21, 0x34, 0x12}, "ld      hl,$1234", "", 3},
    });
}

TEST(VexdisDecodeTest, NumberStylesAndUpperCase)
{
    struct StyleCase
    {
        const char* name;
        uint8_t base;
        const char* prefix;
        const char* suffix;
        uint32_t flags;
        std::vector<uint8_t> bytes;
        const char* text;
    };
    const StyleCase cases[] = {
        {"decimal byte", VexdisContext::Decimal, "", "", 0, {0x3E, 0x3E}, "ld      a,62"},
        {"decimal word", VexdisContext::Decimal, "", "", 0, {0x21, 0x34, 0x12}, "ld      hl,4660"},
        {"octal", VexdisContext::Octal, "", "", 0, {0x3E, 0x3E}, "ld      a,76"},
        {"upper case",
         VexdisContext::Hexadecimal,
         "$",
         "",
         VexdisContext::UpperCase,
         {0xDD, 0x36, 0xFE, 0xAB},
         "LD      (IX-$02),$AB"},
        {"brace prefix adds 0 before a letter",
         VexdisContext::Hexadecimal,
         "{",
         "h",
         0,
         {0x3E, 0xFF},
         "ld      a,0ffh"},
        {"brace prefix adds nothing before a digit",
         VexdisContext::Hexadecimal,
         "{",
         "h",
         0,
         {0x3E, 0x3E},
         "ld      a,3eh"},
    };
    for (const StyleCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        Image image;
        image.Put(kDecodeAt, c.bytes);
        auto context = MakeContext(image, c.flags);
        context->numberBase = c.base;
        SetText(context->numberPrefix, c.prefix);
        SetText(context->numberSuffix, c.suffix);
        EXPECT_EQ(DecodeAt(*context, kDecodeAt).text, c.text);
    }
}

TEST(VexdisDecodeTest, RelativeCommentGivesTheSignedDisplacement)
{
    Image image;
    image.Put(kDecodeAt, {0x18, 0xFE, 0x20, 0x05});
    auto context = MakeContext(image, VexdisContext::RelativeComment);
    const Decoded back = DecodeAt(*context, kDecodeAt);
    EXPECT_EQ(back.text, "jr      $8000");
    EXPECT_EQ(back.comment, "; (-$02)");
    EXPECT_EQ(DecodeAt(*context, kDecodeAt + 2).comment, "; (+$05)");
}

TEST(VexdisDecodeTest, FieldsFilledToTheirLastCharacterStayInsideTheirArrays)
{
    // No terminating zero in any caller-filled text: the engine must read no further.
    Image image;
    image.Put(kDecodeAt, {0xDD, 0xCB, 0x80, 0xFC});
    auto context = MakeContext(image, VexdisContext::UpperCase);
    std::memset(context->commentPrefix, ';', sizeof(context->commentPrefix));
    std::memset(context->numberPrefix, '#', sizeof(context->numberPrefix));
    std::memset(context->numberSuffix, 'h', sizeof(context->numberSuffix));
    std::memset(context->dataDirective, 'd', sizeof(context->dataDirective));
    EXPECT_EQ(DecodeAt(*context, kDecodeAt).text, "LD      H,SET 7,(IX-######80HHHHHH)");
    image.Put(kDecodeAt, {0xDD, 0xDD, 0xDD});
    const Decoded data = DecodeAt(*context, kDecodeAt);
    EXPECT_EQ(data.text, "DDDDDDDD######DDHHHHHH, ######DDHHHHHH, ######DDHHHHHH");
    EXPECT_EQ(data.comment, ";;;;;;Unknown opcode");
}

} // namespace

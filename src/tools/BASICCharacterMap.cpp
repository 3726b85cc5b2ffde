#include "tools/BASICCharacterMap.h"

#include <array>
#include <mutex>
#include <string_view>

namespace
{

constexpr uint8_t kFirstSpacedKeyword = 197; // OR: keywords from here on take a space before

struct KeywordText
{
    uint8_t code;
    std::string_view text;
};

// The 48K keywords, codes 165 to 255.
// clang-format off
constexpr std::array<KeywordText, 91> kKeywords = {{
    {165, "RND"}, {166, "INKEY$"}, {167, "PI"}, {168, "FN"}, {169, "POINT"}, {170, "SCREEN$"},
    {171, "ATTR"}, {172, "AT"}, {173, "TAB"}, {174, "VAL$"}, {175, "CODE"}, {176, "VAL"},
    {177, "LEN"}, {178, "SIN"}, {179, "COS"}, {180, "TAN"}, {181, "ASN"}, {182, "ACS"},
    {183, "ATN"}, {184, "LN"}, {185, "EXP"}, {186, "INT"}, {187, "SQR"}, {188, "SGN"},
    {189, "ABS"}, {190, "PEEK"}, {191, "IN"}, {192, "USR"}, {193, "STR$"}, {194, "CHR$"},
    {195, "NOT"}, {196, "BIN"}, {197, "OR"}, {198, "AND"}, {199, "<="}, {200, ">="}, {201, "<>"},
    {202, "LINE"}, {203, "THEN"}, {204, "TO"}, {205, "STEP"}, {206, "DEF FN"}, {207, "CAT"},
    {208, "FORMAT"}, {209, "MOVE"}, {210, "ERASE"}, {211, "OPEN #"}, {212, "CLOSE #"},
    {213, "MERGE"}, {214, "VERIFY"}, {215, "BEEP"}, {216, "CIRCLE"}, {217, "INK"}, {218, "PAPER"},
    {219, "FLASH"}, {220, "BRIGHT"}, {221, "INVERSE"}, {222, "OVER"}, {223, "OUT"},
    {224, "LPRINT"}, {225, "LLIST"}, {226, "STOP"}, {227, "READ"}, {228, "DATA"},
    {229, "RESTORE"}, {230, "NEW"}, {231, "BORDER"}, {232, "CONTINUE"}, {233, "DIM"},
    {234, "REM"}, {235, "FOR"}, {236, "GO TO"}, {237, "GO SUB"}, {238, "INPUT"}, {239, "LOAD"},
    {240, "LIST"}, {241, "LET"}, {242, "PAUSE"}, {243, "NEXT"}, {244, "POKE"}, {245, "PRINT"},
    {246, "PLOT"}, {247, "RUN"}, {248, "SAVE"}, {249, "RANDOMIZE"}, {250, "IF"}, {251, "CLS"},
    {252, "DRAW"}, {253, "CLEAR"}, {254, "RETURN"}, {255, "COPY"},
}};
// clang-format on
static_assert(kKeywords.front().code == utils::kFirstSpectrumKeyword &&
              kKeywords.back().code == 255);

BASICCharacter Printable(std::string text)
{
    BASICCharacter character;
    character.text = std::move(text);
    character.printable = true;
    return character;
}

BASICCharacter Keyword(uint8_t code, std::string_view text)
{
    BASICCharacter character = Printable(std::string(text));
    character.spaceBefore = code >= kFirstSpacedKeyword;
    // RND, INKEY$ and PI are written into expressions without any spaces.
    const char last = text.back();
    character.spaceAfter = code > 167 && (utils::IsAsciiLetter(last) || last == '$');
    return character;
}

struct SpectrumMaps
{
    BASICCharacterMap map48;
    BASICCharacterMap map128;
};

SpectrumMaps MakeMaps()
{
    SpectrumMaps maps;
    BASICCharacterMap& map = maps.map48;
    for (const uint8_t control : {1, 10, 13})
        map[control].text = std::string(1, static_cast<char>(control));
    for (uint32_t code = 32; code <= 126; ++code)
        map[static_cast<uint8_t>(code)] = Printable(std::string(1, static_cast<char>(code)));
    map[96] = Printable("{UKP}");
    map[127] = Printable("{C}");
    for (uint32_t code = 144; code <= 164; ++code)
        map[static_cast<uint8_t>(code)] =
            Printable(std::string("\\") + static_cast<char>(code - 79));
    for (const KeywordText& keyword : kKeywords)
        map[keyword.code] = Keyword(keyword.code, keyword.text);

    maps.map128 = map;
    for (const auto& [code, text] :
         {std::pair<uint8_t, const char*>{163, "SPECTRUM"}, {164, "PLAY"}})
    {
        BASICCharacter& keyword = maps.map128[code];
        keyword = Printable(text);
        keyword.spaceBefore = true;
        keyword.spaceAfter = true;
    }
    return maps;
}

std::once_flag s_buildOnce;
const SpectrumMaps* s_maps = nullptr;

} // namespace

namespace utils
{

void BuildBASICCharacterMap()
{
    std::call_once(s_buildOnce,
                   []
                   {
                       static const SpectrumMaps maps = MakeMaps();
                       s_maps = &maps;
                   });
}

const BASICCharacterMap& GetBASICCharacterMap()
{
    BuildBASICCharacterMap();
    return s_maps->map48;
}

const BASICCharacterMap& GetBASIC128CharacterMap()
{
    BuildBASICCharacterMap();
    return s_maps->map128;
}

} // namespace utils

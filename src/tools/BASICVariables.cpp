#include "tools/BASICVariables.h"

#include <span>

#include "foundation/ModelTraits.h"
#include "machine/FPNumber.h"
#include "tools/BASICLister.h"

namespace
{

constexpr uint8_t kAreaEnd = 0x80;
// Arrays larger than this (in elements, and in bytes for numeric ones) are taken as damage.
constexpr uint64_t kMaxArrayElements = 64000;
// ZX80 and ZX81 character codes of the digits 0-9.
constexpr uint8_t kZXDigitFirst = 0x1C;
constexpr uint8_t kZXDigitLast = 0x25;

bool IsZX(MachineModel model)
{
    return Traits(model).family == ModelFamily::zx8x;
}

uint16_t Word(memview view, uint64_t offset)
{
    return static_cast<uint16_t>(view[offset] | (view[offset + 1] << 8));
}

std::string MapText(const BASICCharacterMap& map, uint8_t code)
{
    const auto found = map.find(code);
    if (found != map.end())
        return found->second.text;
    bool trailing_space = false;
    return utils::BASICCodeToText(map, code, trailing_space);
}

// The first letter of a name, from bits 4-0 of the header byte.
std::string NameLetter(uint8_t header, const BASICCharacterMap& map, bool zx)
{
    if (zx)
        return MapText(map, static_cast<uint8_t>((header & 0x1F) | 0x20));
    return std::string(1, static_cast<char>((header & 0x1F) | 0x60));
}

// A later character of a long name. Letters are stored by their low five bits; digits are
// stored as themselves and keep their own code.
std::string NameCharacter(uint8_t stored, const BASICCharacterMap& map, bool zx)
{
    if (zx)
    {
        const auto code = static_cast<uint8_t>(stored & 0x3F);
        if (code >= kZXDigitFirst && code <= kZXDigitLast)
            return MapText(map, code);
        return MapText(map, static_cast<uint8_t>((stored & 0x1F) | 0x20));
    }
    const auto code = static_cast<char>(stored & 0x7F);
    if (code >= '0' && code <= '9')
        return std::string(1, code);
    return std::string(1, static_cast<char>((stored & 0x1F) | 0x60));
}

// Adds the bytes up to and including the first with bit 7 set to the name; false when the view
// ends before that byte.
bool ReadLongName(memview& view, std::string& name, const BASICCharacterMap& map, bool zx)
{
    while (!view.IsEmpty())
    {
        const uint8_t stored = view[0];
        view.Skip(1);
        name += NameCharacter(stored, map, zx);
        if ((stored & 0x80) != 0)
            return true;
    }
    return false;
}

std::string NumberText(memview& view)
{
    const std::string text = utils::FPToString(
        std::span<const uint8_t, utils::kBASICNumberBytes>(view.Data(), utils::kBASICNumberBytes));
    view.Skip(utils::kBASICNumberBytes);
    return text;
}

// A character of a string's value: each is listed on its own, so a keyword code gets its spaces.
std::string CharacterText(const BASICCharacterMap& map, uint8_t code)
{
    bool trailing_space = false;
    return utils::BASICCodeToText(map, code, trailing_space);
}

// The subscripts of the element after index (last subscript fastest), from base.
std::string Subscripts(const std::vector<uint16_t>& dimensions, uint64_t index, uint32_t base)
{
    std::vector<uint64_t> subscripts(dimensions.size());
    for (size_t d = dimensions.size(); d-- > 0;)
    {
        subscripts[d] = index % dimensions[d];
        index /= dimensions[d];
    }
    std::string text = "(";
    for (size_t d = 0; d < subscripts.size(); ++d)
    {
        if (d != 0)
            text += ",";
        text += std::to_string(subscripts[d] + base);
    }
    return text + ")";
}

// An array whose header (total length, dimension count) has been read; false when it is not
// listed. element_size 5 for numbers, 1 for characters.
bool ListArray(memview& view, uint16_t total, uint8_t dimension_count, const std::string& name,
               uint32_t element_size, const BASICCharacterMap& map, BASICVariableList& variables)
{
    if (view.Size() < total)
        return false;
    std::vector<uint16_t> dimensions;
    uint64_t product = 1;
    while (dimensions.size() < dimension_count && view.Size() >= 2)
    {
        const uint16_t dimension = Word(view, 0);
        view.Skip(2);
        if (dimension == 0)
            break;
        dimensions.push_back(dimension);
        product *= dimension;
        if (product > kMaxArrayElements)
            break;
    }
    if (dimensions.size() != dimension_count || product * element_size > kMaxArrayElements ||
        product * element_size + 2u * dimension_count + 1u != total ||
        view.Size() < product * element_size)
        return false;
    for (uint64_t index = 0; index < product; ++index)
    {
        const std::string element = name + Subscripts(dimensions, index, 1);
        if (element_size == utils::kBASICNumberBytes)
        {
            variables.emplace_back(element, NumberText(view));
        }
        else
        {
            variables.emplace_back(element, "\"" + CharacterText(map, view[0]) + "\"");
            view.Skip(1);
        }
    }
    return true;
}

// What reading one variable gave: its value (empty ends the listing), or its elements listed
// already (arrays).
struct VariableRead
{
    std::string value;
    bool listed = false;
};

// The loop both formats share: header byte, first letter of the name, then the variable of the
// header's type through read(type, view, name).
template <typename ReadVariable>
void WalkVariables(memview area, BASICVariableList& variables, const BASICCharacterMap& map,
                   bool zx, ReadVariable read)
{
    memview view = area;
    while (!view.IsEmpty() && view[0] != kAreaEnd)
    {
        const uint8_t header = view[0];
        view.Skip(1);
        std::string name = NameLetter(header, map, zx);
        VariableRead result = read(static_cast<uint8_t>(header >> 5), view, name);
        if (result.listed)
            continue;
        if (result.value.empty())
            return;
        variables.emplace_back(std::move(name), std::move(result.value));
    }
}

VariableRead ReadSpectrumVariable(uint8_t type, memview& view, std::string& name,
                                  const BASICCharacterMap& map, MachineModel model,
                                  BASICVariableList& variables)
{
    const bool zx = IsZX(model);
    const auto model_number = static_cast<int32_t>(model);
    const bool spectrum = model_number >= 0 && model_number <= 5;
    VariableRead read;
    std::string& value = read.value;
    switch (type)
    {
    case 2: // string
        if (view.Size() >= 3)
        {
            name += "$";
            const uint16_t length = Word(view, 0);
            view.Skip(2);
            value = "\"";
            if (view.Size() >= length)
            {
                for (uint16_t i = 0; i < length; ++i)
                    value += CharacterText(map, view[i]);
                view.Skip(length);
            }
            value += "\"";
        }
        break;
    case 3: // number, one letter
        if (view.Size() >= utils::kBASICNumberBytes)
            value = NumberText(view);
        break;
    case 4: // numeric array
    case 6: // character array
        if (view.Size() > 4 && view[2] != 0)
        {
            const uint16_t total = Word(view, 0);
            const uint8_t dimension_count = view[2];
            view.Skip(3);
            const bool numeric = type == 4;
            read.listed = ListArray(view, total, dimension_count, numeric ? name : name + "$",
                                    numeric ? utils::kBASICNumberBytes : 1, map, variables);
        }
        break;
    case 5: // number, longer name
        if (view.Size() >= 6 && ReadLongName(view, name, map, zx) &&
            view.Size() >= utils::kBASICNumberBytes)
            value = NumberText(view);
        break;
    case 7: // FOR control variable; only the Spectrum keeps the statement number
        if (view.Size() >= 17)
        {
            value = "FOR " + NumberText(view);
            value += " TO " + NumberText(view);
            value += " STEP " + NumberText(view);
            value += " @ line " + std::to_string(Word(view, 0));
            view.Skip(2);
            if (spectrum && !view.IsEmpty())
            {
                value += ":" + std::to_string(view[0]);
                view.Skip(1);
            }
        }
        break;
    default:
        break;
    }
    return read;
}

VariableRead ReadZX80Variable(uint8_t type, memview& view, std::string& name,
                              const BASICCharacterMap& map, BASICVariableList& variables)
{
    VariableRead read;
    std::string& value = read.value;
    switch (type)
    {
    case 2: // integer, longer name
        if (view.Size() > 2 && ReadLongName(view, name, map, true))
            value = utils::ZX80IntegerToString(view);
        break;
    case 3: // integer, one letter
        value = utils::ZX80IntegerToString(view);
        break;
    case 4: // string, ended by code 1
        if (view.Size() > 2)
        {
            name += "$";
            value = "\"";
            while (!view.IsEmpty() && view[0] != 1)
            {
                value += CharacterText(map, view[0]);
                view.Skip(1);
            }
            view.Skip(1);
            value += "\"";
        }
        break;
    case 5: // integer array, subscripts from 0
    {
        if (view.IsEmpty())
            break;
        const uint64_t count = uint64_t{view[0]} + 1;
        view.Skip(1);
        if (view.Size() < 2 * count)
            break;
        for (uint64_t i = 0; i < count; ++i)
            variables.emplace_back(name + "(" + std::to_string(i) + ")",
                                   utils::ZX80IntegerToString(view));
        read.listed = true;
        break;
    }
    case 7: // FOR control variable
        if (view.Size() > 5)
        {
            value = "FOR " + utils::ZX80IntegerToString(view);
            value += " TO " + utils::ZX80IntegerToString(view);
            value += " @ line " + std::to_string(Word(view, 0));
            view.Skip(2);
        }
        break;
    default:
        break;
    }
    return read;
}

} // namespace

namespace utils
{

void ListBASICVariables(memview area, BASICVariableList& variables, const BASICCharacterMap& map,
                        MachineModel model)
{
    WalkVariables(area, variables, map, IsZX(model),
                  [&](uint8_t type, memview& view, std::string& name)
                  { return ReadSpectrumVariable(type, view, name, map, model, variables); });
}

void ListZX80Variables(memview area, BASICVariableList& variables, const BASICCharacterMap& map)
{
    WalkVariables(area, variables, map, true,
                  [&](uint8_t type, memview& view, std::string& name)
                  { return ReadZX80Variable(type, view, name, map, variables); });
}

std::string ZX80IntegerToString(memview& view)
{
    if (view.IsEmpty() || view.Size() < 2)
        return {};
    const auto value = static_cast<int16_t>(Word(view, 0));
    view.Skip(2);
    return std::to_string(value);
}

} // namespace utils

#include "tools/BASICGenerator.h"

#include <algorithm>
#include <limits>
#include <optional>
#include <stdexcept>

#include "foundation/ModelTraits.h"
#include "machine/FPNumber.h"
#include "tools/BASICLister.h"
#include "tools/BASICTokeniser.h"

namespace
{

constexpr uint8_t kREMCode = 0xEA;
constexpr uint8_t kZX80REMCode = 0xFE;
constexpr uint8_t kSpectrumMarker = 0x0E;
constexpr uint8_t kZX81Marker = 0x7E;
constexpr uint8_t kSpectrumLineEnd = 0x0D;
constexpr uint8_t kZXLineEnd = 0x76;
constexpr uint8_t kZX81Quote = 11;
constexpr uint8_t kZX81DigitFirst = 28;
constexpr uint8_t kZX81DigitLast = 37;
constexpr int64_t kLargestLiteral = 65535;

// Reads a run of digits as a decimal number; empty when it overflows a signed 32-bit integer.
std::optional<int64_t> ReadDecimal(const std::string& digits)
{
    int64_t value = 0;
    for (const char digit : digits)
    {
        if (digit < '0' || digit > '9')
            return std::nullopt;
        value = value * 10 + (digit - '0');
        if (value > std::numeric_limits<int32_t>::max())
            return std::nullopt;
    }
    return value;
}

// Finds the literals of a tokenised line outside strings and inserts after each the bytes that
// make_number gives for its value. is_digit classifies codes; quote takes a quote code (true) and
// updates the closing quote of the open string; run_text turns a run of digit codes into decimal
// text.
template <typename IsDigit, typename Quote, typename RunText, typename MakeNumber>
void InsertHiddenNumbers(std::vector<uint8_t>& codes, IsDigit is_digit, Quote quote,
                         RunText run_text, MakeNumber make_number)
{
    std::optional<uint8_t> closing_quote;
    size_t i = 0;
    while (i < codes.size())
    {
        const uint8_t code = codes[i];
        if (quote(code, closing_quote))
        {
            ++i;
            continue;
        }
        if (closing_quote || !is_digit(code))
        {
            ++i;
            continue;
        }
        size_t end = i;
        while (end < codes.size() && is_digit(codes[end]))
            ++end;
        const std::optional<int64_t> value = ReadDecimal(run_text(codes, i, end));
        if (!value)
        {
            // Too long to read: try again from the run's second digit.
            ++i;
            continue;
        }
        if (*value > kLargestLiteral)
            throw std::runtime_error("Number out of range");
        const std::vector<uint8_t> number = make_number(*value);
        codes.insert(codes.begin() + static_cast<std::ptrdiff_t>(end), number.begin(),
                     number.end());
        i = end + number.size();
    }
}

} // namespace

BASICGenerator::BASICGenerator(const BASICCharacterMap& map, MachineModel model)
    : m_map(map), m_model(model), m_remCode(model == MachineModel::zx80 ? kZX80REMCode : kREMCode),
      m_numberMarker(model == MachineModel::zx81 ? kZX81Marker : kSpectrumMarker),
      m_lineEnd(Traits(model).family == ModelFamily::zx8x ? kZXLineEnd : kSpectrumLineEnd)
{
}

void BASICGenerator::AddLine(const std::string& text)
{
    if (text.empty())
        throw std::runtime_error("Empty BASIC line");
    switch (m_model)
    {
    case MachineModel::zx80:
        AddLineZX80(text);
        break;
    case MachineModel::zx81:
        AddLineZX81(text);
        break;
    default:
        if (Traits(m_model).IsSpectrum())
            AddLineSpectrum(text);
        break;
    }
}

void BASICGenerator::AddLineZX80(const std::string& text)
{
    std::vector<uint8_t> codes;
    // A line the map cannot tokenise is stored empty.
    (void)utils::TokeniseBASIC(m_map, text, codes, m_model);
    AppendLine(std::move(codes), false);
}

void BASICGenerator::AddLineZX81(const std::string& text)
{
    std::vector<uint8_t> codes;
    (void)utils::TokeniseBASIC(m_map, text, codes, m_model);
    if (!codes.empty() && codes[0] != m_remCode)
    {
        InsertHiddenNumbers(
            codes, [](uint8_t code) { return code >= kZX81DigitFirst && code <= kZX81DigitLast; },
            [](uint8_t code, std::optional<uint8_t>& closing)
            {
                if (code != kZX81Quote)
                    return false;
                closing = closing ? std::nullopt : std::optional<uint8_t>(code);
                return true;
            },
            [this](const std::vector<uint8_t>& run, size_t begin, size_t end)
            { return utils::DetokeniseBASIC(m_map, run.data() + begin, end - begin); },
            [this](int64_t value)
            {
                std::vector<uint8_t> number{m_numberMarker};
                std::vector<uint8_t> bytes = utils::DoubleToFP(static_cast<double>(value));
                // The ZX81 stores 0 as five zero bytes; the floating form has none for it.
                bytes.resize(5, 0x00);
                number.insert(number.end(), bytes.begin(), bytes.end());
                return number;
            });
    }
    AppendLine(std::move(codes), true);
}

void BASICGenerator::AddLineSpectrum(const std::string& text)
{
    std::vector<uint8_t> codes;
    (void)utils::TokeniseBASIC(m_map, text, codes, MachineModel::spectrum48);
    if (!codes.empty() && codes[0] != m_remCode)
    {
        InsertHiddenNumbers(
            codes, [](uint8_t code) { return code >= '0' && code <= '9'; },
            [](uint8_t code, std::optional<uint8_t>& closing)
            {
                if (code != '"' && code != '\'')
                    return false;
                // The quote that opened a string closes it; any other opens one of its own.
                closing = closing == code ? std::nullopt : std::optional<uint8_t>(code);
                return true;
            },
            [](const std::vector<uint8_t>& run, size_t begin, size_t end)
            {
                return std::string(run.begin() + static_cast<std::ptrdiff_t>(begin),
                                   run.begin() + static_cast<std::ptrdiff_t>(end));
            },
            [this](int64_t value)
            {
                return std::vector<uint8_t>{m_numberMarker,
                                            0x00,
                                            0x00,
                                            static_cast<uint8_t>(value & 0xFF),
                                            static_cast<uint8_t>(value >> 8),
                                            0x00};
            });
    }
    AppendLine(std::move(codes), true);
}

void BASICGenerator::AppendLine(std::vector<uint8_t> codes, bool with_length)
{
    codes.push_back(m_lineEnd);
    m_program.push_back(static_cast<uint8_t>(m_nextLineNumber >> 8));
    m_program.push_back(static_cast<uint8_t>(m_nextLineNumber & 0xFF));
    if (with_length)
    {
        m_program.push_back(static_cast<uint8_t>(codes.size() & 0xFF));
        m_program.push_back(static_cast<uint8_t>(codes.size() >> 8));
    }
    m_program.insert(m_program.end(), codes.begin(), codes.end());
    m_lastLineNumber = m_nextLineNumber;
    m_nextLineNumber = static_cast<uint16_t>(m_nextLineNumber + 10);
}

bool BASICGenerator::Patch(size_t offset, memview bytes)
{
    if (offset > m_program.size() || bytes.Size() > m_program.size() - offset)
        return false;
    std::copy(bytes.begin(), bytes.end(), m_program.begin() + static_cast<std::ptrdiff_t>(offset));
    return true;
}

// The Jupiter ACE's Forth dictionary: the walk along its links and the listing of its words.
//
// CONTEXT (0x3C33) holds the address of a cell that holds the address of the newest word's
// name-length byte. The length is in its low 6 bits; the link to the previous word's name-length
// byte lies in the two bytes below it (0 ends the chain). The name, each character with bit 7 to be
// cleared, ends just below the link for a word in ROM and two bytes further down for a word in RAM.

#include "models/Jupiter.h"

#include "machine/MachineDiagnostics.h"

namespace
{

constexpr uint16_t kSysVarCONTEXT = 0x3C33;
// More links than any real dictionary has: a chain that goes on is corrupt or circular.
constexpr uint32_t kMaxLinks = 1000;
constexpr uint16_t kFirstRAMAddress = 0x3C00;
constexpr size_t kListingWidth = 80;

// Appends the names packed into lines of at most 80 characters, each name behind one space; the
// line being filled is always emitted at the end, empty or not.
void PackNames(const std::vector<std::string>& names, std::vector<std::string>& lines)
{
    std::string line;
    for (const std::string& name : names)
    {
        if (line.size() + name.size() > kListingWidth)
        {
            lines.push_back(line);
            line.clear();
        }
        line += " " + name;
    }
    lines.push_back(line);
}

} // namespace

TQError
Jupiter::ListDictionaryWords(const std::function<bool(const std::string&, bool)>& callback) const
{
    uint16_t word = PeekWord(PeekWord(kSysVarCONTEXT));
    uint32_t steps = 0;
    while (word != 0)
    {
        if (++steps > kMaxLinks)
        {
            machinediag::Log(LogSeverity::warning,
                             "[JPTR] Abandoning listing words as have followed " +
                                 std::to_string(steps) + " links.");
            return TQError::bad_param;
        }
        const uint32_t length = ReadByte(word) & 0x3F;
        if (length != 0)
        {
            const bool in_rom = word < kFirstRAMAddress;
            const auto start = static_cast<uint16_t>(word - (length + (in_rom ? 2 : 4)));
            std::string name;
            for (uint32_t i = 0; i < length; ++i)
                name += static_cast<char>(ReadByte(static_cast<uint16_t>(start + i)) & 0x7F);
            if (!callback(name, in_rom))
                return TQError::ok;
        }
        word = PeekWord(static_cast<uint16_t>(word - 2));
    }
    return TQError::ok;
}

TQError Jupiter::DumpBASICArea(std::vector<std::pair<uint32_t, std::string>>& lines) const
{
    std::vector<std::string> rom_words;
    std::vector<std::string> ram_words;
    // An abandoned walk still lists what it found.
    (void)ListDictionaryWords(
        [&rom_words, &ram_words](const std::string& name, bool in_rom)
        {
            if (in_rom)
            {
                rom_words.push_back(name);
                return true;
            }
            std::string shown = name;
            for (char& c : shown)
            {
                if (static_cast<unsigned char>(c) < 32)
                    c = '?';
            }
            ram_words.push_back(shown);
            return true;
        });

    std::vector<std::string> texts;
    texts.push_back(std::to_string(rom_words.size()) + " Words in ROM");
    PackNames(rom_words, texts);
    texts.push_back(std::to_string(ram_words.size()) + " Words in RAM");
    PackNames(ram_words, texts);
    for (size_t i = 0; i < texts.size(); ++i)
        lines.emplace_back(static_cast<uint32_t>(i + 1), texts[i]);
    return TQError::ok;
}

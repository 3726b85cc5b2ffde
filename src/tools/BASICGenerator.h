#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "foundation/MemView.h"
#include "foundation/NameTables.h"
#include "tools/BASICCharacterMap.h"

// Builds a BASIC program in a machine's stored form from lines of text, numbering them 10, 20, 30
// and so on; the models make the loaders of generated tapes and program files with it. Each line
// is tokenised; on the Spectrum and the ZX81 every numeric literal outside strings and REM lines
// gets its hidden five-byte number, as the machines' editors store it.
//
//   Spectrum  line high, line low, length low, length high, codes, 0x0D
//             literal digits, 0x0E, 0x00, 0x00, value low, value high, 0x00
//   ZX81      line high, line low, length low, length high, codes, 0x76
//             literal digits, 0x7E, the five bytes of the value (five zero bytes for 0)
//   ZX80      line high, line low, codes, 0x76
//
// Errors are raised as std::runtime_error ("Empty BASIC line", "Number out of range" for a
// literal above 65535) before anything of the line is added, so earlier lines stay.
class BASICGenerator
{
public:
    // The map is not owned and must outlive the generator.
    BASICGenerator(const BASICCharacterMap& map, MachineModel model);
    virtual ~BASICGenerator() = default;

    // Adds one line in the model's form; a Jupiter ACE generator adds nothing.
    void AddLine(const std::string& text);
    void AddLineZX80(const std::string& text);
    void AddLineZX81(const std::string& text);
    void AddLineSpectrum(const std::string& text);

    const std::vector<uint8_t>& GetProgram() const { return m_program; }
    // Overwrites program bytes from the offset on (the loaders put code and addresses into lines
    // already added); false, with nothing changed, when the bytes would run past the program.
    bool Patch(size_t offset, memview bytes);
    uint16_t GetNextLineNumber() const { return m_nextLineNumber; }
    // 10 until a line is added.
    uint16_t GetLastLineNumber() const { return m_lastLineNumber; }

private:
    // Appends the codes with the line-end code as the next line; with_length for the forms that
    // store the line's length.
    void AppendLine(std::vector<uint8_t> codes, bool with_length);

    const BASICCharacterMap& m_map;
    MachineModel m_model;
    uint8_t m_remCode;
    uint8_t m_numberMarker;
    uint8_t m_lineEnd;
    std::vector<uint8_t> m_program;
    uint16_t m_nextLineNumber = 10;
    uint16_t m_lastLineNumber = 10;
};

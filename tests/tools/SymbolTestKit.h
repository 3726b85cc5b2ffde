#pragma once

// What the symbol tests share: text files written into a temporary folder and locations written
// briefly.

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>

#include "foundation/PageDescriptor.h"
#include "support/TestData.h"

// Locations print as {$8000, RAM 2, ROM 255} in failure messages.
inline void PrintTo(const PageDescriptor& location, std::ostream* out)
{
    *out << "{$" << std::hex << std::uppercase << location.address << std::nouppercase << std::dec
         << ", RAM " << static_cast<int>(location.ram_page) << ", ROM "
         << static_cast<int>(location.rom_id) << "}";
}

namespace symboltest
{

constexpr RamId kAnyRAM = RamId::none;
constexpr RomId kAnyROM = RomId::none;

inline PageDescriptor At(uint16_t address, RamId ram = kAnyRAM, RomId rom = kAnyROM)
{
    return PageDescriptor{address, ram, rom};
}

// Text files in a folder of their own for one test.
class Files
{
public:
    std::string Write(const std::string& name, const std::string& text)
    {
        const std::filesystem::path path = m_dir.Path() / name;
        std::ofstream(path, std::ios::binary) << text;
        return path.string();
    }
    const std::filesystem::path& Folder() const { return m_dir.Path(); }

private:
    testsupport::TempDir m_dir;
};

} // namespace symboltest

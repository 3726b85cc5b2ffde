#pragma once

// A 48K with an Interface 1 made by the real factory from an 8 KB ROM written here, and .mdr images
// built by test code.

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../models/SpeccyTestKit.h"
#include "foundation/DataSource.h"
#include "peripherals/Interface1.h"
#include "peripherals/PeripheralFactory.h"
#include "support/TestData.h"

namespace if1test
{

inline constexpr uint16_t kDataPort = 0xE7;
inline constexpr uint16_t kControlPort = 0xEF;
inline constexpr uint16_t kCommsPort = 0xF7;

// Control bits: COMMS DATA, COMMS CLK, receive enable.
inline constexpr uint8_t kData = 0x01;
inline constexpr uint8_t kClock = 0x02;
inline constexpr uint8_t kReceive = 0x10;

// Sector s, byte b of a built image holds (s * 7 + b) & 0xFF.
inline uint8_t PatternByte(size_t sector, size_t offset)
{
    return static_cast<uint8_t>(sector * 7 + offset);
}

// N sectors of the pattern, then the trailing bytes.
inline std::vector<uint8_t> MakeImage(size_t sectors, const std::vector<uint8_t>& trailing = {})
{
    std::vector<uint8_t> image;
    for (size_t s = 0; s < sectors; ++s)
        for (size_t b = 0; b < Microdrive::kSectorSize; ++b)
            image.push_back(PatternByte(s, b));
    image.insert(image.end(), trailing.begin(), trailing.end());
    return image;
}

inline void WriteFile(const std::filesystem::path& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

inline std::vector<uint8_t> ReadFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in),
                                std::istreambuf_iterator<char>());
}

// The ROM the rig's Interface 1 carries: byte n is n & 0xFF ^ 0x5A.
inline std::vector<uint8_t> TestROM()
{
    std::vector<uint8_t> rom(8192);
    for (size_t i = 0; i < rom.size(); ++i)
        rom[i] = static_cast<uint8_t>(i ^ 0x5A);
    return rom;
}

// A 48K's options with these settings.
inline speccytest::MachineOptions OptionsWith(const MachineSettings& settings)
{
    speccytest::MachineOptions options;
    options.settings = settings;
    return options;
}

// A temporary folder for the images and a "Roms" folder with the Interface 1 ROM (or without it),
// then the machine; the Interface 1 is attached with the microdrive count given.
class Rig
{
public:
    explicit Rig(std::optional<int32_t> units = 2, bool with_rom = true,
                 const MachineSettings& settings = {})
        : m_roms(WriteROMs(with_rom)), rig(OptionsWith(settings), m_romFolder.Path())
    {
        rig.host.factory = [units](Machine& machine, PeripheralId id)
        { return CreatePeripheral(machine, id, units); };
        EXPECT_TRUE(rig.M().SetPeripheral(PeripheralId::interface1, true));
        device = dynamic_cast<Interface1*>(rig.M().GetPeripheral(PeripheralId::interface1));
        rig.host.events.clear();
    }

    Interface1& IF1() { return *device; }
    Microdrive& Unit(size_t n) { return *device->GetMicrodrive(n - 1); }
    const std::filesystem::path& Folder() const { return m_files.Path(); }

    // Writes the image as a file of that name and inserts it into unit 1.
    TQError Insert(const std::string& name, const std::vector<uint8_t>& image)
    {
        WriteFile(Folder() / name, image);
        return device->InsertCartridge(std::make_shared<DataSource>((Folder() / name).string()));
    }

    uint8_t In(uint16_t port)
    {
        uint8_t value = 0;
        EXPECT_TRUE(device->ReadPort(port, value));
        return value;
    }
    void Out(uint16_t port, uint8_t value) { EXPECT_TRUE(device->WritePort(port, value)); }

    // A falling clock edge with COMMS DATA as given (low starts unit 1).
    void Clock(bool data)
    {
        const uint8_t level = data ? kData : 0;
        Out(kControlPort, level | kClock);
        Out(kControlPort, level);
    }

    // Moves the machine's absolute T-state count on.
    void Advance(uint64_t t) { rig.M().SetElapsedTStates(rig.M().GetElapsedTStates() + t); }

private:
    bool WriteROMs(bool with_rom)
    {
        if (with_rom)
            WriteFile(m_romFolder.Path() / "if1-2.rom", TestROM());
        return with_rom;
    }

    testsupport::TempDir m_files;
    testsupport::TempDir m_romFolder;
    bool m_roms;

public:
    speccytest::Rig rig;
    Interface1* device = nullptr;
};

} // namespace if1test

// A +3 program drives the controller through the disk ports as the +3's ROM does, polling the
// main status register between bytes: motor on, Specify, a seek to cylinder 2 collected through
// Sense Interrupt Status, Format Track of nine sectors, Write Data of all nine, and Read Data of
// them back. The program is put together here, byte by byte, and runs on a +3 without ROMs. The
// image comes from a file, which must be unchanged afterwards.

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "foundation/DataSource.h"
#include "machine/FrameRunner.h"
#include "models/SpeccyPlus3.h"
#include "models/SpeccyTestKit.h"
#include "peripherals/FDC765.h"
#include "support/DSKImageBuilder.h"
#include "support/TestData.h"
#include "support/ZipTestArchive.h"

namespace
{

using Bytes = std::vector<uint8_t>;

constexpr uint16_t kCode = 0x8000;
constexpr uint16_t kIds = 0x8800;
constexpr uint16_t kResults = 0x8A00; // 16 bytes for each step
constexpr uint16_t kDone = 0x8BFF;
constexpr uint16_t kWriteBuffer = 0x9000;
constexpr uint16_t kReadBuffer = 0xB000;
constexpr size_t kTrackBytes = 9 * 512;

// Z80 code with labels; relative jumps and calls are filled in at the end.
class Program
{
public:
    void Emit(std::initializer_list<uint8_t> bytes) { code.insert(code.end(), bytes); }
    void Label(const std::string& name) { m_labels[name] = Here(); }
    void Jr(uint8_t opcode, const std::string& label)
    {
        Emit({opcode, 0});
        m_relative.push_back({code.size() - 1, label});
    }
    void Absolute(uint8_t opcode, const std::string& label)
    {
        Emit({opcode, 0, 0});
        m_absolute.push_back({code.size() - 2, label});
    }
    void Word(uint8_t opcode, uint16_t value)
    {
        Emit({opcode, static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8)});
    }
    // A = byte, then the controller is given it once it asks for one.
    void Send(std::initializer_list<uint8_t> bytes)
    {
        for (const uint8_t byte : bytes)
        {
            Emit({0x3E, byte});
            Absolute(0xCD, "send");
        }
    }
    void Results(uint16_t buffer)
    {
        Word(0x21, buffer);
        Absolute(0xCD, "result");
    }
    // name: ld c,$FD; then while RQM comes up with the status bit still set, the transfer.
    void Loop(const std::string& name, uint8_t status_bit, std::initializer_list<uint8_t> transfer)
    {
        Label(name);
        Emit({0x0E, 0xFD});
        Label(name + "_next");
        Emit({0x06, 0x2F}); // ld b,$2F
        Label(name + "_wait");
        Emit({0xED, 0x78});             // in a,(c)
        Absolute(0xF2, name + "_wait"); // jp p (RQM clear)
        Emit({0xE6, status_bit, 0xC8}); // and bit: ret z
        Emit(transfer);
        Jr(0x18, name + "_next");
    }
    uint16_t Here() const { return static_cast<uint16_t>(kCode + code.size()); }

    Bytes Link()
    {
        for (const auto& [offset, label] : m_relative)
            code[offset] = static_cast<uint8_t>(m_labels.at(label) - (kCode + offset + 1));
        for (const auto& [offset, label] : m_absolute)
        {
            code[offset] = static_cast<uint8_t>(m_labels.at(label));
            code[offset + 1] = static_cast<uint8_t>(m_labels.at(label) >> 8);
        }
        return code;
    }

    Bytes code;

private:
    std::map<std::string, uint16_t> m_labels;
    std::vector<std::pair<size_t, std::string>> m_relative;
    std::vector<std::pair<size_t, std::string>> m_absolute;
};

Bytes BuildProgram()
{
    Program p;
    p.Emit({0xF3});                   // di
    p.Word(0x31, 0x7FF0);             // ld sp,$7FF0
    p.Word(0x01, 0x1FFD);             // ld bc,$1FFD
    p.Emit({0x3E, 0x08, 0xED, 0x79}); // ld a,8: out (c),a  (motor on)
    p.Send({0x03, 0xAF, 0x03});       // Specify: 6 ms steps, no DMA
    p.Send({0x0F, 0x00, 0x02});       // Seek unit 0 to cylinder 2
    p.Label("sense");
    p.Send({0x08}); // Sense Interrupt Status until the seek has ended
    p.Results(kResults);
    p.Word(0x3A, kResults);                       // ld a,(results)
    p.Emit({0xFE, 0x20});                         // cp $20
    p.Jr(0x20, "sense");                          // jr nz,sense
    p.Send({0x4D, 0x00, 0x02, 0x09, 0x2A, 0xE5}); // Format Track: N 2, 9 sectors, filler $E5
    p.Word(0x21, kIds);
    p.Absolute(0xCD, "give");
    p.Results(kResults + 16);
    p.Send({0x45, 0x00, 0x02, 0x00, 0x01, 0x02, 0x09, 0x2A, 0xFF}); // Write Data 1-9
    p.Word(0x21, kWriteBuffer);
    p.Absolute(0xCD, "give");
    p.Results(kResults + 32);
    p.Send({0x46, 0x00, 0x02, 0x00, 0x01, 0x02, 0x09, 0x2A, 0xFF}); // Read Data 1-9
    p.Word(0x21, kReadBuffer);
    p.Absolute(0xCD, "take");
    p.Results(kResults + 48);
    p.Emit({0x3E, 0xAA}); // ld a,$AA
    p.Word(0x32, kDone);  // ld (done),a
    p.Label("end");
    p.Jr(0x18, "end");

    // send: A to the data register once RQM is up.
    p.Label("send");
    p.Emit({0x0E, 0xFD, 0xF5, 0x06, 0x2F}); // ld c,$FD: push af: ld b,$2F
    p.Label("send_wait");
    p.Emit({0xED, 0x78, 0x87});                   // in a,(c): add a,a
    p.Jr(0x30, "send_wait");                      // jr nc (RQM clear)
    p.Emit({0xF1, 0x06, 0x3F, 0xED, 0x79, 0xC9}); // pop af: ld b,$3F: out (c),a: ret

    // give, take and result: bytes from or to HL for as long as the main status shows the phase
    // (EXM for the execution phase, DIO for the result phase). The loops are tight: the byte time
    // is 92 T-states in double density.
    p.Loop("give", FDC765::kEXM, {0x06, 0x40, 0xED, 0xA3});   // ld b,$40: outi (to $3FFD)
    p.Loop("take", FDC765::kEXM, {0x06, 0x3F, 0xED, 0xA2});   // ld b,$3F: ini (from $3FFD)
    p.Loop("result", FDC765::kDIO, {0x06, 0x3F, 0xED, 0xA2}); // ld b,$3F: ini
    return p.Link();
}

TEST(FDC765ProgramTest, AProgramFormatsWritesAndReadsBackThroughThePorts)
{
    speccytest::FakeHost host;
    const std::unique_ptr<ROMCache> cache = speccytest::MakeROMCache("/nonexistent");
    MachineSettings settings = speccytest::TimingSettings(false);
    settings.hardware.plus3DriveB = false;
    SpeccyPlus3 machine(MachineModel::plus3, &host, settings);
    machine.SetROMCache(cache.get());
    ASSERT_EQ(machine.Initialise(), TQError::ok);

    const testsupport::TempDir dir;
    const std::filesystem::path path = dir.Path() / "work.dsk";
    const Bytes image = testsupport::BuildStandardDSK({.tracks = 3});
    testsupport::WriteWholeFile(path, std::string(image.begin(), image.end()));
    auto source = std::make_shared<DataSource>();
    source->SetPath(path.string());
    FDC765& fdc = dynamic_cast<FDC765&>(*machine.GetFloppyController());
    ASSERT_EQ(fdc.InsertDisk(0, source), TQError::ok);

    const Bytes code = BuildProgram();
    for (size_t i = 0; i < code.size(); ++i)
        machine.WriteByte(static_cast<uint16_t>(kCode + i), code[i]);
    for (uint8_t r = 1; r <= 9; ++r)
    {
        // Interleaved ids: 1, 6, 2, 7, ...
        const auto slot = static_cast<uint16_t>(((r - 1) % 5) * 2 + (r > 5 ? 1 : 0));
        for (uint16_t k = 0; k < 4; ++k)
            machine.WriteByte(static_cast<uint16_t>(kIds + slot * 4 + k), k == 0   ? 2
                                                                          : k == 1 ? 0
                                                                          : k == 2 ? r
                                                                                   : 2);
    }
    Bytes written(kTrackBytes);
    for (size_t i = 0; i < written.size(); ++i)
    {
        written[i] = static_cast<uint8_t>(i * 13 + (i >> 9));
        machine.WriteByte(static_cast<uint16_t>(kWriteBuffer + i), written[i]);
    }
    machine.WriteByte(kDone, 0);
    machine.GetZ80().PC = kCode;

    for (int frame = 0; frame < 100 && machine.ReadByte(kDone) != 0xAA; ++frame)
        ASSERT_EQ(FrameRunner::RunFrame(machine, false).outcome,
                  FrameRunResult::Outcome::frame_ended);
    ASSERT_EQ(machine.ReadByte(kDone), 0xAA);

    const auto read_bytes = [&machine](uint16_t address, size_t count)
    {
        Bytes bytes;
        for (size_t i = 0; i < count; ++i)
            bytes.push_back(machine.ReadByte(static_cast<uint16_t>(address + i)));
        return bytes;
    };
    EXPECT_EQ(read_bytes(kResults, 2), (Bytes{0x20, 0x02}));
    EXPECT_EQ(read_bytes(kResults + 16, 7), (Bytes{0x00, 0x00, 0x00, 10, 0, 9, 2}));
    EXPECT_EQ(read_bytes(kResults + 32, 7), (Bytes{0x40, 0x80, 0x00, 2, 0, 9, 2}));
    EXPECT_EQ(read_bytes(kResults + 48, 7), (Bytes{0x40, 0x80, 0x00, 2, 0, 9, 2}));
    EXPECT_EQ(read_bytes(kReadBuffer, kTrackBytes), written);
    const FloppyTrack* track = fdc.GetDrive(0).GetDisk().FindTrack(2, 0);
    ASSERT_NE(track, nullptr);
    EXPECT_EQ(track->sectors.at(1).R, 6);
    EXPECT_TRUE(fdc.GetDrive(0).GetDisk().IsModified());
    EXPECT_EQ(testsupport::ReadWholeFile(path), std::string(image.begin(), image.end()));
}

} // namespace

// The ZX Printer's timing at exact T-states at both speeds, the stylus, the finished lines with
// their host event, and the real ZX81 ROM printing a character through it.

#include "peripherals/ZXPrinter.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "../models/SpeccyTestKit.h"
#include "machine/KeyboardSpooler.h"
#include "machine/KeyboardSpoolerMachineTarget.h"
#include "models/Speccy48.h"
#include "models/ZX81.h"
#include "peripherals/PeripheralFactory.h"
#include "support/TestData.h"

namespace
{

constexpr uint16_t kPort = 0xFB;

// A 48K with a printer from the real factory; time moves on through the machine's absolute count.
class PrinterRig
{
public:
    PrinterRig() : rig(speccytest::MachineOptions())
    {
        rig.host.factory = [](Machine& machine, PeripheralId id)
        { return CreatePeripheral(machine, id); };
        EXPECT_TRUE(rig.M().SetPeripheral(PeripheralId::zx_printer, true));
        printer = dynamic_cast<ZXPrinter*>(rig.M().GetPeripheral(PeripheralId::zx_printer));
        rig.host.events.clear();
    }

    void Advance(uint64_t t) { rig.M().SetElapsedTStates(rig.M().GetElapsedTStates() + t); }
    uint8_t In()
    {
        uint8_t value = 0;
        EXPECT_TRUE(printer->ReadPort(kPort, value));
        return value;
    }
    void Out(uint8_t value) { EXPECT_TRUE(printer->WritePort(kPort, value)); }
    size_t PrinterEvents() const
    {
        return static_cast<size_t>(
            std::count(rig.host.events.begin(), rig.host.events.end(),
                       std::pair<HostEvent, uint32_t>(HostEvent::printer_output, 0)));
    }

    speccytest::Rig rig;
    ZXPrinter* printer = nullptr;
};

TEST(ZXPrinterTest, MotorOffLeavesTheStatusAlone)
{
    PrinterRig p;
    ASSERT_NE(p.printer, nullptr);
    EXPECT_EQ(p.In(), 0xBF);
    p.Advance(10'000'000);
    EXPECT_EQ(p.In(), 0xBF);
    uint8_t value = 0;
    EXPECT_FALSE(p.printer->ReadPort(0xFF, value));
    EXPECT_FALSE(p.printer->WritePort(0x04, 0));
    std::vector<std::string> lines;
    p.printer->DumpDeviceState(lines);
    EXPECT_EQ(lines, (std::vector<std::string>{"  Motor on: false", "  Stylus on paper: false"}));
}

struct SpeedCase
{
    const char* name;
    uint8_t motorOn;
    uint64_t margin;
    uint64_t edge;
    uint64_t step;
};

// The line start after the margin, the first encoder pulse after the line-start interval, the
// pulses one pixel step apart, a last pulse and the line end 256 pulses in, and the finished line
// one interval later.
TEST(ZXPrinterTest, EventsFallOnTheirExactTStates)
{
    const SpeedCase cases[] = {
        {"fast", 0x00, 35000, 4480, 1148},
        {"slow", 0x02, 70000, 8960, 2296},
    };
    for (const SpeedCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        PrinterRig p;
        p.Out(c.motorOn);
        // Speeds are taken at the events, so the first margin is the fast one at either speed.
        p.Advance(35000 - 1);
        EXPECT_EQ(p.In() & 0x81, 0x00);
        p.Advance(1);
        EXPECT_EQ(p.In() & 0x81, 0x80);
        p.Advance(c.edge - 1);
        EXPECT_EQ(p.In() & 0x81, 0x80);
        p.Advance(1);
        EXPECT_EQ(p.In() & 0x81, 0x81);
        EXPECT_EQ(p.printer->GetPixel(), 1u);
        EXPECT_TRUE(p.printer->IsStylusOnPaper());
        p.Out(c.motorOn | 0x80); // stylus on pixel 0
        EXPECT_EQ(p.In() & 0x81, 0x00);
        p.Advance(c.step);
        EXPECT_EQ(p.In() & 0x81, 0x01);
        EXPECT_EQ(p.printer->GetPixel(), 2u);

        p.Advance(c.step * 254);
        (void)p.In();
        EXPECT_EQ(p.printer->GetPixel(), 256u);
        EXPECT_EQ(p.printer->GetState(), ZXPrinter::PrinterState::printing);
        // One more pulse as the stylus leaves the paper, then the line end.
        p.Out(c.motorOn);
        p.Advance(c.step - 1);
        EXPECT_EQ(p.In() & 0x81, 0x00);
        p.Advance(1);
        EXPECT_EQ(p.In() & 0x81, 0x01);
        EXPECT_EQ(p.printer->GetState(), ZXPrinter::PrinterState::line_end);
        EXPECT_EQ(p.printer->GetPixel(), 256u);
        p.Advance(c.edge - 1);
        (void)p.In();
        EXPECT_TRUE(p.printer->GetPrintedLines().empty());
        p.Advance(1);
        (void)p.In();
        ASSERT_EQ(p.printer->GetPrintedLines().size(), 1u);
        EXPECT_EQ(p.printer->GetPrintedLines()[0].count(), 1u);
        EXPECT_TRUE(p.printer->GetPrintedLines()[0].test(0));
        EXPECT_EQ(p.PrinterEvents(), 1u);
        // The next margin is the motor's own.
        p.Advance(c.margin - 1);
        EXPECT_EQ(p.In() & 0x80, 0x00);
        p.Advance(1);
        // The line start clears the pulse the stylus left on its way out.
        EXPECT_EQ(p.In() & 0x81, 0x80);
    }
}

// Stopping the motor mid-line finishes the line at once, with what the stylus marked.
TEST(ZXPrinterTest, StoppingMidLineKeepsThePartialLine)
{
    PrinterRig p;
    p.Out(0x00);
    p.Advance(35000 + 4480 + 1148 * 9);
    (void)p.In();
    EXPECT_EQ(p.printer->GetPixel(), 10u);
    p.Out(0x80);
    std::vector<std::string> lines;
    p.printer->DumpDeviceState(lines);
    EXPECT_EQ(lines, (std::vector<std::string>{"  Motor on: true", "  Stylus on paper: true"}));
    p.Out(0x04);
    ASSERT_EQ(p.printer->GetPrintedLines().size(), 1u);
    EXPECT_TRUE(p.printer->GetPrintedLines()[0].test(9));
    EXPECT_EQ(p.printer->GetPrintedLines()[0].count(), 1u);
    EXPECT_EQ(p.PrinterEvents(), 1u);
    EXPECT_EQ(p.printer->GetMotor(), ZXPrinter::Motor::off);
    EXPECT_EQ(p.printer->GetPixel(), 0u);
    // A stop in the margin adds nothing.
    p.Out(0x04);
    EXPECT_EQ(p.printer->GetPrintedLines().size(), 1u);

    PrinterRig other;
    EXPECT_GT(other.printer->GetInstanceNumber(), p.printer->GetInstanceNumber());
}

// LPRINT "A" typed through keyboard assist on a real ROM: the ROM drives the printer by its encoder
// pulses, and the eight finished lines carry the ROM's pattern of A at the left, nothing else.
struct RomCase
{
    const char* name;
    const char* rom;
    MachineModel model;
    uint16_t glyph; // the eight pattern bytes of A in the ROM's font
};

std::vector<ZXPrinter::Line> PrintLetterA(Machine& machine)
{
    auto* printer = dynamic_cast<ZXPrinter*>(machine.GetPeripheral(PeripheralId::zx_printer));
    if (printer == nullptr)
        return {};
    KeyboardSpoolerMachineTarget target(machine, nullptr);
    KeyboardSpooler spooler(target);
    machine.SetKeyboardSpooler(&spooler);
    for (int frame = 0; frame < 150; ++frame)
        (void)FrameRunner::RunFrame(machine, false);
    EXPECT_EQ(machine.QueueKeys("LPRINT \"A\"", true), TQError::ok);
    for (int frame = 0; frame < 1500 && printer->GetPrintedLines().size() < 9; ++frame)
        (void)FrameRunner::RunFrame(machine, false);
    machine.SetKeyboardSpooler(nullptr);
    return printer->GetPrintedLines();
}

TEST(ZXPrinterTest, RealROMsPrintTheLetterA)
{
    const RomCase cases[] = {
        {"48K", "roms/48.rom", MachineModel::spectrum48, 0x3D00 + ('A' - 32) * 8},
        {"ZX81", "roms/zx81.rom", MachineModel::zx81, 0x1E00 + 0x26 * 8},
    };
    for (const RomCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        TOLCLI_REQUIRE_TESTDATA(rom, c.rom);
        speccytest::FakeHost host;
        host.factory = [](Machine& machine, PeripheralId id)
        { return CreatePeripheral(machine, id); };
        const auto cache = speccytest::MakeROMCache(rom.parent_path());
        std::unique_ptr<Machine> machine;
        if (c.model == MachineModel::zx81)
            machine = std::make_unique<ZX81>(c.model, &host);
        else
            machine = std::make_unique<Speccy48>(c.model, &host);
        machine->SetROMCache(cache.get());
        ASSERT_EQ(machine->Initialise(), TQError::ok);
        ASSERT_TRUE(machine->SetPeripheral(PeripheralId::zx_printer, true));
        const std::vector<ZXPrinter::Line> lines = PrintLetterA(*machine);
        ASSERT_EQ(lines.size(), 8u);
        for (uint32_t k = 0; k < 8; ++k)
        {
            SCOPED_TRACE(k);
            const uint8_t pattern = machine->ReadByte(static_cast<uint16_t>(c.glyph + k));
            ZXPrinter::Line expected;
            for (uint32_t x = 0; x < 8; ++x)
                expected.set(x, ((pattern >> (7 - x)) & 1) != 0);
            EXPECT_EQ(lines[k], expected);
        }
    }
}

} // namespace

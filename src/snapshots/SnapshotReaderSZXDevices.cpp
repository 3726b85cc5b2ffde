// The SZX blocks of the input and output devices: ZX Printer and its paper roll, keyboard,
// joysticks, MicroSpeech, mouse, Fuller Orator and SpecDrum.

#include <array>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "foundation/Compression.h"
#include "machine/Machine.h"
#include "machine/MachineSettings.h"
#include "models/Speccy.h"
#include "peripherals/ZXPrinter.h"
#include "snapshots/SnapshotHost.h"
#include "snapshots/SnapshotReaderSZX.h"
#include "snapshots/SnapshotSZXFlags.h"

namespace
{

// ZXPP: flags, line count, byte count, reserved, then the roll.
constexpr uint64_t kPaperRollFixedLength = 12;
// The block header, the fixed fields and one byte of roll: 8 + 12 + 1 = 21.
constexpr uint64_t kPaperRollMinimum = 21;

// The joysticks of the stored types 0 to 4, the same for the keyboard and the players.
// clang-format off
constexpr std::array<EmulatedJoystick, 5> kStoredJoysticks = {
    EmulatedJoystick::kempston,        EmulatedJoystick::fuller,
    EmulatedJoystick::cursor_agf_protek, EmulatedJoystick::sinclair_port1,
    EmulatedJoystick::sinclair_port2,
};
// clang-format on
// Beyond those, the keyboard's cursor keys may be plain cursor keys; a player may have none.
constexpr uint8_t kKeyboardNativeCursor = 5;
// Player types 5 to 7, like those above 8, match nothing and come out as unsupported.
constexpr uint8_t kPlayerNone = 8;

// The keyboard's table: anything it lacks is no joystick.
EmulatedJoystick KeyboardJoystick(uint8_t stored)
{
    if (stored < kStoredJoysticks.size())
        return kStoredJoysticks[stored];
    return stored == kKeyboardNativeCursor ? EmulatedJoystick::native_cursor_keys
                                           : EmulatedJoystick::none;
}

// A player's table: anything it lacks is unsupported.
std::optional<EmulatedJoystick> PlayerJoystick(uint8_t stored)
{
    if (stored < kStoredJoysticks.size())
        return kStoredJoysticks[stored];
    if (stored == kPlayerNone)
        return EmulatedJoystick::none;
    return std::nullopt;
}

} // namespace

// Blocks are handled in file order, and the paper roll needs a printer to go into, so this block
// has to come before the roll unless the machine has a printer already. Without the flag nothing
// is attached or removed.
void SnapshotReaderSZX::ParseZXPrinterBlock(memview block, TQError& /*result*/)
{
    if ((Word(BlockData(block), 0) & kPrinterConnected) != 0)
        (void)AttachPeripheral(PeripheralId::zx_printer, 0);
}

// A roll that cannot be restored ends the whole load, because the code from RestorePaperRoll
// becomes the block's result; a machine without a printer is such a case. The stored line count is
// only reported, and the lines restored follow from the length in bytes.
void SnapshotReaderSZX::ParsePaperRollBlock(memview block, TQError& result)
{
    const memview data = BlockData(block);
    ReportListed(LogSeverity::info, "ZX Printer roll is present containing " +
                                        std::to_string(Word(data, 2)) + " lines of print-out");
    Machine* machine = GetMachine();
    // The cast gives null for a missing peripheral as well as for one of another type, and
    // RestorePaperRoll answers null with hardware_not_present.
    auto* printer = machine != nullptr
                        ? dynamic_cast<ZXPrinter*>(machine->GetPeripheral(PeripheralId::zx_printer))
                        : nullptr;
    const uint64_t allowance = InflateAllowance(utils::kDefaultInflateLimit);
    uint64_t inflated = 0;
    result =
        RestorePaperRoll(block, Dword(block, 4) + kBlockHeaderSize, printer, allowance, &inflated);
    ChargeInflated(inflated);
    // The budget can be the cause only when it had cut the allowance below the normal limit, so it
    // is not blamed otherwise.
    if (result == TQError::compression_error && allowance < utils::kDefaultInflateLimit)
        ReportInflateBudget();
    if (result != TQError::ok)
        ReportListed(LogSeverity::warning, "Unable to restore the ZX Printer paper roll");
}

// Being static and public, this can be called without the walk, so it checks the sizes itself. The
// lines are built in full before ReplaceRoll, the one step that changes the printer.
TQError SnapshotReaderSZX::RestorePaperRoll(memview block, uint64_t available, ZXPrinter* printer,
                                            uint64_t max_inflated, uint64_t* inflated_size)
{
    if (printer == nullptr)
        return TQError::hardware_not_present;
    if (block.Size() < kBlockHeaderSize)
        return TQError::bad_snapshot;
    // The sum is made in 64 bits; in 32 a length of 0xFFFFFFFF plus 8 would wrap to 7.
    const uint64_t whole = uint64_t{Dword(block, 4)} + kBlockHeaderSize;
    if (available < kPaperRollMinimum || whole < kPaperRollMinimum || available < whole ||
        block.Size() < whole)
        return TQError::bad_snapshot;
    const memview data = BlockData(block);
    const uint64_t stored = whole - kBlockHeaderSize - kPaperRollFixedLength;
    const uint8_t* roll = data.Data() + kPaperRollFixedLength;

    std::vector<uint8_t> inflated;
    // The stored byte count holds for a raw roll, where surplus bytes after it are ignored; a
    // packed one is measured after inflating.
    uint64_t length = Dword(data, 4);
    if ((Word(data, 0) & kPaperRollCompressed) != 0)
    {
        const TQError inflate = utils::Inflate(roll, stored, inflated, max_inflated);
        // A failed stream is charged its whole cap, whatever it had produced.
        if (inflated_size != nullptr)
            *inflated_size += inflate == TQError::ok ? inflated.size() : max_inflated;
        if (inflate != TQError::ok)
            return inflate;
        // From here roll points into inflated, which must stay untouched until the lines are made.
        roll = inflated.data();
        length = inflated.size();
    }
    else if (length > stored)
        return TQError::bad_snapshot;
    // A length of 0 passes and replaces the roll with an empty one.
    if (length % ZXPrinter::kLineBytes != 0)
        return TQError::bad_snapshot;

    std::vector<ZXPrinter::Line> lines;
    lines.reserve(length / ZXPrinter::kLineBytes);
    for (uint64_t offset = 0; offset < length; offset += ZXPrinter::kLineBytes)
        lines.push_back(ZXPrinter::FromBytes(
            std::span<const uint8_t, ZXPrinter::kLineBytes>(roll + offset, ZXPrinter::kLineBytes)));
    printer->ReplaceRoll(std::move(lines));
    return TQError::ok;
}

void SnapshotReaderSZX::ParseKeyboardBlock(memview block, TQError& /*result*/)
{
    const memview data = BlockData(block);
    const bool issue2 = (Dword(data, 0) & kIssue2Keyboard) != 0;
    // Set both ways, so a file without the flag clears the setting.
    if (Speccy* speccy = GetSpeccy())
        speccy->SetIssue2(issue2);
    if (issue2)
        ReportListed(LogSeverity::info, "Issue 2 hardware (16k/48k)");

    const uint8_t stored = data[4];
    const EmulatedJoystick joystick = KeyboardJoystick(stored);
    ReportListed(LogSeverity::info, "Keyboard type " + std::to_string(stored) + " -> " +
                                        EmulatedJoystickToString(joystick));
    // The issue 2 setting has been applied by now; the joystick alone depends on overrides being
    // allowed and the host not being read-only.
    if (joystick == EmulatedJoystick::none ||
        !m_host.GetMachineSettings().snapshots.allowControllerOverrides || m_host.IsReadOnly())
        return;
    Machine* machine = GetMachine();
    // Kempston and Fuller joysticks also switch on the matching peripheral of the machine; the
    // other kinds go to the host alone.
    if (machine != nullptr && joystick == EmulatedJoystick::kempston)
        (void)machine->SetPeripheral(PeripheralId::kempston_joystick, true);
    else if (machine != nullptr && joystick == EmulatedJoystick::fuller)
        (void)machine->SetPeripheral(PeripheralId::fuller_box, true);
    // The host takes the profiles' lock: parallel hosts may load snapshots at the same time.
    m_host.SetEmulatedJoystick(ControllerType::keyboard, joystick);
}

void SnapshotReaderSZX::ParseJoystickBlock(memview block, TQError& /*result*/)
{
    const memview data = BlockData(block);
    const bool always_port31 = (Dword(data, 0) & kAlwaysPort31) != 0;
    ReportListed(LogSeverity::info,
                 std::string("ZXSTJOYF_ALWAYSPORT31: ") + (always_port31 ? "1" : "0"));
    if (always_port31)
        (void)AttachPeripheral(PeripheralId::kempston_joystick, 0);
    // The table demands six data bytes for JOY, so index 5 is the last one guaranteed.
    SetPlayerJoystick(0, data[4]);
    SetPlayerJoystick(1, data[5]);
}

// The player counts from 0 and is shown from 1. Stored type 8 still reaches SetJoystick, as none,
// while an unsupported type changes nothing.
void SnapshotReaderSZX::SetPlayerJoystick(uint32_t player, uint8_t type)
{
    const std::optional<EmulatedJoystick> joystick = PlayerJoystick(type);
    ReportListed(LogSeverity::info,
                 "Joystick #" + std::to_string(player + 1) + " type " + std::to_string(type) +
                     " -> " + (joystick ? EmulatedJoystickToString(*joystick) : "Unsupported"));
    if (joystick)
        SetJoystick(*joystick,
                    player == 0 ? ControllerType::controller1 : ControllerType::controller2);
}

void SnapshotReaderSZX::ParseMicroSpeechBlock(memview block, TQError& /*result*/)
{
    (void)AttachPeripheral(PeripheralId::currah_microspeech, 0);
    // The device is attached before this lookup so that it can be found; any non-zero byte then
    // counts as paged in.
    Machine* machine = GetMachine();
    if (machine == nullptr)
        return;
    // The flag alone: the finishing step maps the device's memory.
    if (Peripheral* device = machine->GetPeripheral(PeripheralId::currah_microspeech))
        device->StorePagedIn(BlockData(block)[0] != 0);
}

void SnapshotReaderSZX::ParseMouseBlock(memview block, TQError& /*result*/)
{
    const uint8_t type = BlockData(block)[0];
    ReportListed(LogSeverity::info, "Mouse type " + std::to_string(type) + " present");
    // Other mouse types are reported but attach nothing.
    if (type == kKempstonMouse)
        (void)AttachPeripheral(PeripheralId::kempston_mouse, 0);
}

// The presence of the block is enough to attach the device; its data is not read.
void SnapshotReaderSZX::ParseFullerOratorBlock(memview /*block*/, TQError& /*result*/)
{
    (void)AttachPeripheral(PeripheralId::fuller_orator, 0);
}

void SnapshotReaderSZX::ParseSpecDrumBlock(memview block, TQError& /*result*/)
{
    (void)AttachPeripheral(PeripheralId::cheetah_specdrum, 0);
    // The byte is taken as signed: 0xF0 is reported as -16.
    const auto volume = static_cast<int8_t>(BlockData(block)[0]);
    ReportListed(LogSeverity::info, "SpecDrum volume " + std::to_string(volume));
}

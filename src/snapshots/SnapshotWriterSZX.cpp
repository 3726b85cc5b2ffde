#include "snapshots/SnapshotWriterSZX.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "foundation/Compression.h"
#include "foundation/Logger.h"
#include "foundation/Version.h"
#include "machine/MachineSettings.h"
#include "machine/Peripheral.h"
#include "models/Speccy.h"
#include "peripherals/AY8912.h"
#include "peripherals/AYSoundBox.h"
#include "snapshots/CustomData.h"
#include "snapshots/SnapshotHost.h"
#include "snapshots/SnapshotSZXFlags.h"

namespace
{

constexpr size_t kSZXPageSize = 16384;

// The SZX machine ids are the model numbers of the six Spectrum models.
constexpr uint8_t kLastSpectrumId = 5;
constexpr uint8_t kHeaderLateTimings = 0x01;

// Z80R: 37 bytes.
constexpr size_t kRegistersLength = 45;

constexpr size_t kSpectrumPortsLength = 16;
constexpr size_t kKeyboardLength = 13;
constexpr size_t kJoystickLength = 14;
constexpr size_t kROMBlockFixedLength = 14;
constexpr size_t kRAMPageBlockFixedLength = 11;
constexpr size_t kAYLength = 26;

constexpr uint16_t kCompressed = 0x0001;

// The joystick types stored for each EmulatedJoystick: the keyboard's byte and a player's.
struct StoredJoystick
{
    EmulatedJoystick joystick;
    uint8_t keyboard;
    uint8_t player;
};
// clang-format off
constexpr std::array<StoredJoystick, kEmulatedJoystickCount> kStoredJoystickRows = {{
    {EmulatedJoystick::none,               8, 8},
    {EmulatedJoystick::native_cursor_keys, 5, 8},
    {EmulatedJoystick::cursor_agf_protek,  2, 2},
    {EmulatedJoystick::sinclair_port1,     3, 3},
    {EmulatedJoystick::sinclair_port2,     4, 4},
    {EmulatedJoystick::kempston,           0, 0},
    {EmulatedJoystick::fuller,             1, 1},
    {EmulatedJoystick::boldfield,          8, 8},
    {EmulatedJoystick::comcon,             8, 8},
    {EmulatedJoystick::kempston55,         8, 8},
}};
// clang-format on
constexpr uint8_t kNoJoystick = 8;
constexpr uint8_t kKempstonType = 0;

const StoredJoystick* FindStoredJoystick(EmulatedJoystick joystick)
{
    for (const StoredJoystick& row : kStoredJoystickRows)
    {
        if (row.joystick == joystick)
            return &row;
    }
    return nullptr;
}

// The sources of the AY block, first present wins: the built-in chip, a Melodik, a Fuller Box.
constexpr uint8_t kAYBuiltIn = 0x00;
constexpr uint8_t kAYMelodik = 0x02;
constexpr uint8_t kAYFullerBox = 0x01;

struct RAMLayout
{
    MachineModel model;
    std::array<uint8_t, 8> pages;
    uint8_t count;
};
// clang-format off
constexpr std::array<RAMLayout, 6> kRAMLayouts = {{
    {MachineModel::spectrum16,  {5},                      1},
    {MachineModel::spectrum48,  {5, 2, 0},                3},
    {MachineModel::spectrum128, {0, 1, 2, 3, 4, 5, 6, 7}, 8},
    {MachineModel::plus2,       {0, 1, 2, 3, 4, 5, 6, 7}, 8},
    {MachineModel::plus2a,      {0, 1, 2, 3, 4, 5, 6, 7}, 8},
    {MachineModel::plus3,       {0, 1, 2, 3, 4, 5, 6, 7}, 8},
}};
// clang-format on

} // namespace

SnapshotWriterSZX::SnapshotWriterSZX(SnapshotHost& host) : SnapshotWriter(host, FileType::szx) {}

void SnapshotWriterSZX::PutWord(std::span<uint8_t> bytes, size_t offset, uint16_t value)
{
    bytes[offset] = static_cast<uint8_t>(value);
    bytes[offset + 1] = static_cast<uint8_t>(value >> 8);
}

void SnapshotWriterSZX::PutDword(std::span<uint8_t> bytes, size_t offset, uint32_t value)
{
    PutWord(bytes, offset, static_cast<uint16_t>(value));
    PutWord(bytes, offset + 2, static_cast<uint16_t>(value >> 16));
}

std::span<uint8_t> SnapshotWriterSZX::Body(std::vector<uint8_t>& block)
{
    return std::span<uint8_t>(block).subspan(kBlockHeaderSize);
}

TQError SnapshotWriterSZX::WriteImage(SnapshotHost& host, std::vector<uint8_t>& image)
{
    image.clear();
    SnapshotWriterSZX writer(host);
    const TQError result = writer.Write();
    if (result != TQError::ok)
        return result;
    image = writer.JoinBlocks();
    return TQError::ok;
}

std::string SnapshotWriterSZX::CreatorDocument()
{
    CustomData data;
    data.Add("Producer", ProductNameText());
    data.Add("Version", ProgramVersionText());
    data.Add("ManifestVersion", BuildIdentifierText());
    data.Add("OS", "Linux");
    return data.ToXML("Snapshot");
}

std::string SnapshotWriterSZX::DisplayNameExtension(std::string_view name)
{
    const size_t separator = name.find_last_of("\\/");
    if (separator != std::string_view::npos)
        name.remove_prefix(separator + 1);
    if (const size_t colon = name.find(':'); colon != std::string_view::npos)
        name = name.substr(0, colon);
    if (name == "." || name == "..")
        return {};
    const size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0)
        return {};
    return std::string(name.substr(dot + 1, kExtensionLength - 1));
}

std::vector<uint8_t>& SnapshotWriterSZX::AppendSZXBlock(std::string_view id, size_t length)
{
    std::vector<uint8_t>& block = AppendZeroBlock(length);
    std::memcpy(block.data(), id.data(), std::min<size_t>(id.size(), 4));
    PutDword(block, 4, static_cast<uint32_t>(length - kBlockHeaderSize));
    return block;
}

bool SnapshotWriterSZX::Pack(std::span<const uint8_t> bytes, bool try_packing,
                             std::vector<uint8_t>& out)
{
    if (try_packing)
        return utils::Deflate(out, bytes.data(), bytes.size());
    out.assign(bytes.begin(), bytes.end());
    return false;
}

TQError SnapshotWriterSZX::Write()
{
    Speccy* speccy = dynamic_cast<Speccy*>(m_host.GetMachine());
    Failure failure;
    if (speccy == nullptr)
    {
        failure.text = "No Spectrum to write";
    }
    else
    {
        AppendHeader(*speccy);
        AppendCreator();
        AppendRegisters(*speccy);
        AppendSpectrumPorts(*speccy);
        AppendKeyboardAndJoysticks(*speccy);
        AppendROM(*speccy);
        if (AppendRAMPages(*speccy, failure))
        {
            AppendAY(*speccy);
            AppendInterface1(*speccy);
            if (AppendInterface2(*speccy, failure))
            {
                AppendZXPrinter(*speccy);
                AppendPlus3Drives(*speccy);
                AppendMicroSpeech(*speccy);
                AppendTape(*speccy);
                AppendMouse(*speccy);
                AppendMultiface(*speccy);
                AppendFullerOrator(*speccy);
                AppendSpecDrum(*speccy);
                return TQError::ok;
            }
        }
    }
    Logger::Get().Write(LogSeverity::error,
                        std::string(kLogTag) +
                            "Unable to generate SZX snapshot image: " + failure.text);
    return TQError::error_generating_snapshot;
}

void SnapshotWriterSZX::AppendHeader(const Speccy& speccy)
{
    std::vector<uint8_t>& header = AppendZeroBlock(8);
    std::memcpy(header.data(), "ZXST", 4);
    header[4] = kMajorVersion;
    header[5] = kMinorVersion;
    const auto model = static_cast<uint8_t>(speccy.GetModel());
    header[6] = model <= kLastSpectrumId ? model : 0;
    if (speccy.SupportsLateTimings() && speccy.HasLateTimings())
        header[7] = kHeaderLateTimings;
}

void SnapshotWriterSZX::AppendCreator()
{
    const std::string document = CreatorDocument();
    std::vector<uint8_t>& block = AppendSZXBlock("CRTR", kCreatorFixedLength + document.size());
    const std::span<uint8_t> body = Body(block);
    const std::string& name = ProductNameText();
    std::memcpy(body.data(), name.data(), std::min<size_t>(name.size(), 32));
    int major = 0;
    int minor = 0;
    GetProgramVersion(major, minor);
    PutWord(body, 32, static_cast<uint16_t>(major));
    PutWord(body, 34, static_cast<uint16_t>(minor));
    std::memcpy(body.data() + 36, document.data(), document.size());
}

void SnapshotWriterSZX::AppendRegisters(const Speccy& speccy)
{
    const tolz80::Z80& cpu = speccy.GetZ80();
    std::vector<uint8_t>& block = AppendSZXBlock("Z80R", kRegistersLength);
    const std::span<uint8_t> body = Body(block);
    const std::array<uint16_t, 12> pairs = {cpu.AF(),  cpu.BC(),  cpu.DE(),  cpu.HL(),
                                            cpu.AF2(), cpu.BC2(), cpu.DE2(), cpu.HL2(),
                                            cpu.IX(),  cpu.IY(),  cpu.SP(),  cpu.PC};
    for (size_t i = 0; i < pairs.size(); ++i)
        PutWord(body, i * 2, pairs[i]);
    body[24] = cpu.I;
    body[25] = cpu.VisibleR();
    body[26] = cpu.IFF1 ? 1 : 0;
    body[27] = cpu.IFF2 ? 1 : 0;
    body[28] = static_cast<uint8_t>(cpu.IM);
    const uint32_t frame_length = speccy.GetTimings().frameLength;
    PutDword(body, 29,
             GetTStatesWithinFrame() && frame_length != 0 ? cpu.tStates % frame_length
                                                          : cpu.tStates);
    // chHoldIntReqCycles (33) stays 0.
    body[34] =
        static_cast<uint8_t>((cpu.postEI ? kZ80FlagEI : 0) | (cpu.halted ? kZ80FlagHalted : 0) |
                             (cpu.lastInstructionSetFlags ? kZ80FlagQ : 0));
    PutWord(body, 35, cpu.WZ());
}

void SnapshotWriterSZX::AppendSpectrumPorts(const Speccy& speccy)
{
    std::vector<uint8_t>& block = AppendSZXBlock("SPCR", kSpectrumPortsLength);
    const std::span<uint8_t> body = Body(block);
    const uint8_t fe = speccy.GetLastFEValue();
    body[0] = fe & 0x07;
    body[1] = speccy.Has7FFDPort() ? speccy.GetLast7FFD() : 0;
    body[2] = speccy.Has1FFDPort() ? speccy.GetLast1FFD() : 0;
    body[3] = fe;
}

void SnapshotWriterSZX::AppendKeyboardAndJoysticks(const Speccy& speccy)
{
    // The host reads the choices under the profiles' lock, as one consistent set.
    const std::array<EmulatedJoystick, kControllerTypeCount> joysticks =
        m_host.GetSelectedJoysticks();
    const auto keyboard_type = [](EmulatedJoystick joystick)
    {
        const StoredJoystick* row = FindStoredJoystick(joystick);
        return row != nullptr ? row->keyboard : kNoJoystick;
    };
    const auto player_type = [](EmulatedJoystick joystick)
    {
        const StoredJoystick* row = FindStoredJoystick(joystick);
        return row != nullptr ? row->player : kNoJoystick;
    };

    std::vector<uint8_t>& keyboard = AppendSZXBlock("KEYB", kKeyboardLength);
    PutDword(Body(keyboard), 0, speccy.IsIssue2() ? kIssue2Keyboard : 0);
    Body(keyboard)[4] = keyboard_type(joysticks[static_cast<size_t>(ControllerType::keyboard)]);

    const uint8_t player1 =
        player_type(joysticks[static_cast<size_t>(ControllerType::controller1)]);
    const uint8_t player2 =
        player_type(joysticks[static_cast<size_t>(ControllerType::controller2)]);
    std::vector<uint8_t>& joystick = AppendSZXBlock("JOY", kJoystickLength);
    const bool always_port31 = player1 != kKempstonType && player2 != kKempstonType &&
                               speccy.GetPeripheral(PeripheralId::kempston_joystick) != nullptr;
    PutDword(Body(joystick), 0, always_port31 ? kAlwaysPort31 : 0);
    Body(joystick)[4] = player1;
    Body(joystick)[5] = player2;
}

void SnapshotWriterSZX::AppendROM(const Speccy& speccy)
{
    std::vector<uint8_t> roms;
    if (!speccy.GetROMImages(roms))
        return;
    std::vector<uint8_t> stored;
    const bool packed = Pack(roms, m_host.GetMachineSettings().snapshots.compressSZX, stored);
    std::vector<uint8_t>& block = AppendSZXBlock("ROM", kROMBlockFixedLength + stored.size());
    const std::span<uint8_t> body = Body(block);
    PutWord(body, 0, packed ? kCompressed : 0);
    PutDword(body, 2, static_cast<uint32_t>(roms.size()));
    std::copy(stored.begin(), stored.end(), body.begin() + 6);
}

bool SnapshotWriterSZX::AppendRAMPages(Speccy& speccy, Failure& failure)
{
    const auto layout =
        std::find_if(kRAMLayouts.begin(), kRAMLayouts.end(),
                     [&speccy](const RAMLayout& row) { return row.model == speccy.GetModel(); });
    if (layout == kRAMLayouts.end())
    {
        failure.text = "Unexpected RAM page nullptr";
        return false;
    }
    std::vector<uint8_t> stored;
    for (uint8_t i = 0; i < layout->count; ++i)
    {
        const uint8_t page = layout->pages[i];
        const uint8_t* bytes = speccy.GetRAMPage(page);
        if (bytes == nullptr)
        {
            failure.text = "Unexpected RAM page nullptr";
            return false;
        }
        const bool packed = Pack(std::span<const uint8_t>(bytes, kSZXPageSize),
                                 m_host.GetMachineSettings().snapshots.compressSZX, stored);
        std::vector<uint8_t>& block =
            AppendSZXBlock("RAMP", kRAMPageBlockFixedLength + stored.size());
        const std::span<uint8_t> body = Body(block);
        PutWord(body, 0, packed ? kCompressed : 0);
        body[2] = page;
        std::copy(stored.begin(), stored.end(), body.begin() + 3);
    }
    return true;
}

void SnapshotWriterSZX::AppendAY(const Speccy& speccy)
{
    const AY8912* chip = speccy.GetBuiltInSoundChip();
    uint8_t flags = kAYBuiltIn;
    const auto box_chip = [&speccy](PeripheralId id) -> const AY8912*
    {
        const auto* box = dynamic_cast<const AYSoundBox*>(speccy.GetPeripheral(id));
        return box != nullptr ? &box->GetChip() : nullptr;
    };
    if (chip == nullptr && (chip = box_chip(PeripheralId::didaktik_melodik)) != nullptr)
        flags = kAYMelodik;
    if (chip == nullptr && (chip = box_chip(PeripheralId::fuller_box)) != nullptr)
        flags = kAYFullerBox;
    if (chip == nullptr)
        return;
    std::vector<uint8_t>& block = AppendSZXBlock("AY", kAYLength);
    const std::span<uint8_t> body = Body(block);
    body[0] = flags;
    body[1] = chip->GetSelectedRegister();
    for (uint32_t reg = 0; reg < AY8912::kRegisterCount; ++reg)
        body[2 + reg] = chip->GetRegister(reg);
}

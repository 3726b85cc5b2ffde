// The ZX80 and ZX81 keyboard: the controllers' keys in the matrix, and the keyboard assist's view
// of the ROM's editor.

#include "models/ZX81.h"

#include <array>
#include <string_view>

#include "models/ControllerKeys.h"
#include "models/ZX81SystemVariables.h"
#include "tools/BASICTokeniser.h"
#include "tools/ZX81Keys.h"
#include "tools/ZX81Reports.h"

namespace
{

using namespace zx81sysvar;

// Key codes are row * 5 + bit, the rows in the order of address lines A8 .. A15.
constexpr uint16_t kZX81NoKeyCode = 0xFF;

// The editor's view after a typed line: FLAGX bit 5 while INPUT asks for a value, the ZX81's
// FLAGS bit 7 while a line runs, the ZX80's FLAGS bit 7 while a report is shown, and the cursor
// that starts an empty edit line.
constexpr uint8_t kFlagxInput = 0x20;
constexpr uint8_t kZX81FlagsRunning = 0x80;
constexpr uint8_t kZX80FlagsReportShown = 0x80;
constexpr uint8_t kZX81Cursor = 0x7F;
constexpr uint8_t kZX80Cursor = 0xB0;
// PPC past the last line number: no line runs.
constexpr uint16_t kZX81NoLine = 0xFFFE;
constexpr uint16_t kZX81Shift = 0;
constexpr uint16_t kKeyX = 2;
constexpr uint16_t kKeyV = 4;
constexpr uint16_t kKey5 = 19;
constexpr uint16_t kKey0 = 20;
constexpr uint16_t kKey8 = 22;
constexpr uint16_t kKey7 = 23;
constexpr uint16_t kKey6 = 24;
constexpr uint16_t kZX81Enter = 30;
constexpr uint16_t kKeyL = 31;
constexpr uint16_t kKeyJ = 33;
constexpr uint16_t kKeyPeriod = 36;

// Keys of a PC keyboard that the machine types shifted: the keyboard's state word bit and the key.
struct ZX81ExtendedKey
{
    uint16_t bit;
    uint16_t key;
};

// clang-format off
constexpr std::array<ZX81ExtendedKey, 6> kZX81ExtendedKeys = {{
    {0x0040, kKey0},      // DELETE (RUBOUT)
    {0x0080, kKeyX},      // ;
    {0x0200, kKeyPeriod}, // ,
    {0x0400, kKeyJ},      // -
    {0x0800, kKeyL},      // =
    {0x2000, kKeyV},      // /
}};

// Joysticks that are only key presses: per direction bit (left, right, up, down, fire) the shift
// (or none) and the key.
struct ZX81JoystickKeys
{
    EmulatedJoystick type;
    std::array<std::array<uint16_t, 2>, 5> keys;
};

constexpr std::array<ZX81JoystickKeys, 2> kZX81JoystickKeys = {{
    {EmulatedJoystick::native_cursor_keys,
     {{{kZX81Shift, kKey5}, {kZX81Shift, kKey8}, {kZX81Shift, kKey7}, {kZX81Shift, kKey6},
       {kZX81Shift, kZX81Enter}}}},
    {EmulatedJoystick::cursor_agf_protek,
     {{{kZX81NoKeyCode, kKey5}, {kZX81NoKeyCode, kKey8}, {kZX81NoKeyCode, kKey7},
       {kZX81NoKeyCode, kKey6}, {kZX81NoKeyCode, kKey0}}}},
}};
// clang-format on

constexpr size_t kFireDirection = 4;

// --- Typing ----------------------------------------------------------------------------------
//
// A typing table gives, per character or keyword code, what types it: a key alone (below 0x100),
// Shift with a key (0x28 in the high byte), on the ZX81 a key in function mode (bit 15: Shift +
// Enter first), or kNoKeys for a code no key types. Key pairs for the spooler hold the first key
// in the high byte and the second in the low byte, 0xFF for none.
constexpr uint16_t kNoKeys = 0xFFFF;
constexpr uint16_t kShiftedKey = 0x2800;
constexpr uint16_t kFunctionKey = 0x8000;
constexpr uint16_t kPairShiftEnter = 0x001E;
constexpr uint16_t kPairEnter = 0xFF1E;
constexpr uint16_t kNoKeyPair = 0xFF00;

// The key characters of the keyboard by key code: '#' Shift, '@' Enter, '_' Space.
constexpr std::string_view kKeyLayout = "#ZXCVASDFGQWERT1234509876POIUY@LKJH_.MNB";

constexpr uint16_t KeyOf(char c)
{
    return static_cast<uint16_t>(kKeyLayout.find(c));
}

enum class Typed : uint16_t
{
    plain = 0,
    shifted = kShiftedKey,
    function = kFunctionKey,
};

// A run of codes from first on, one key character each, typed the same way.
struct TypingRun
{
    uint8_t first;
    Typed how;
    std::string_view keys;
};

using TypingTable = std::array<uint16_t, 256>;

constexpr TypingTable MakeTypingTable(std::initializer_list<TypingRun> runs, uint8_t inverse_first,
                                      uint8_t inverse_last)
{
    TypingTable table{};
    for (uint16_t& value : table)
        value = kNoKeys;
    for (const TypingRun& run : runs)
    {
        for (size_t i = 0; i < run.keys.size(); ++i)
            table[run.first + i] =
                static_cast<uint16_t>(static_cast<uint16_t>(run.how) | KeyOf(run.keys[i]));
    }
    // Inverse video characters type as the characters they invert.
    for (uint32_t code = inverse_first; code <= inverse_last; ++code)
        table[code + 128] = table[code];
    return table;
}

// clang-format off
constexpr TypingTable kZX80Typing = []
{
    TypingTable table = MakeTypingTable({
        {0,   Typed::plain,   "_"},
        {1,   Typed::shifted, "Y"},
        {12,  Typed::shifted, "_UZCIOJKPVLMNX."},
        {27,  Typed::plain,   ".0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ"},
        {212, Typed::shifted, "Y34X.OI1JKPV2BHLMN"},
        // Keywords in keyword position: one letter key each.
        {230, Typed::plain,   "ABCDEFGHIJKLMNOPQRSTUVWXY"},
        {255, Typed::plain,   "#"},
    }, 12, 63);
    // No keyword sits at 241, 242 or 245.
    table[241] = table[242] = table[245] = kNoKeys;
    return table;
}();

constexpr TypingTable kZX81Typing = MakeTypingTable({
    {0,   Typed::plain,    "_"},
    {11,  Typed::shifted,  "P_UZCIOMNLKJBVX."},
    {27,  Typed::plain,    ".0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ"},
    {64,  Typed::function, "TBM"},
    {192, Typed::shifted,  "Q"},
    {193, Typed::function, "CP"},
    {196, Typed::function, "IJKQWEASDZXRHFGOLYUN"},
    {216, Typed::shifted,  "HW2RYT34ESGADF"},
    {230, Typed::plain,    "ABCDEFGHIJKLMNOPQRSTUVWXYZ"},
}, 11, 63);
// clang-format on

static_assert(kZX81Typing[199] == (kFunctionKey | KeyOf('Q')), "SIN: function mode, Q");
static_assert(kZX81Typing[216] == (kShiftedKey | KeyOf('H')), "**: Shift + H");
static_assert(kZX81Typing[195] == kNoKeys && kZX81Typing[118] == kNoKeys);
static_assert(kZX80Typing[244] == KeyOf('O'), "PRINT: O in keyword position");
static_assert(kZX80Typing[191] == KeyOf('Z') && kZX81Typing[139] == (kShiftedKey | KeyOf('P')));

// A table value without its function-mode bit as a key pair.
constexpr uint16_t KeyPair(uint16_t value)
{
    if (value < 0x100)
        return static_cast<uint16_t>(kNoKeyPair | value);
    if ((value & 0xFF00) == kShiftedKey)
        return static_cast<uint16_t>((zx81utils::kKeyShift << 8) | (value & 0xFF));
    return value;
}

// The ZX81 settles a frame count per stretch of edit line: lines that wrap take longer.
constexpr uint32_t kZX80SettleFrames = 18;
constexpr uint32_t kZX81SettleFrames = 36;
constexpr uint32_t kZX81LongestEditLine = 768;
constexpr uint32_t kShortEditLine = 26;
// The ZX80 takes a typed key at most once in this many counts of FRAMES.
constexpr uint16_t kZX80ReadyInterval = 5;
constexpr uint16_t kSystemVariables = 0x4000;
constexpr uint8_t kZX81ProgramDebounce = 0xFF;
constexpr uint8_t kNewline = 0x76;

} // namespace

void ZX81::UpdateKeyboardMatrix(KeyboardInput& input) const
{
    const ControllerSelections selections = PressControllerKeys(*this, input);
    auto press = [&input, this](uint16_t code) { SetKeyInMatrix(input.effectiveRows, code); };

    const uint16_t extended = input.stateWords[static_cast<size_t>(ControllerType::keyboard)];
    for (const ZX81ExtendedKey& entry : kZX81ExtendedKeys)
    {
        if ((extended & entry.bit) != 0)
        {
            press(kZX81Shift);
            press(entry.key);
        }
    }

    for (const ZX81JoystickKeys& joystick : kZX81JoystickKeys)
    {
        const uint32_t word = HeldJoystickDirections(input, selections, joystick.type);
        for (size_t direction = 0; direction < joystick.keys.size(); ++direction)
        {
            if ((word & (1u << direction)) == 0)
                continue;
            // The ZX80 ROM has no key for Shift+Enter.
            if (IsZX80Mode() && joystick.type == EmulatedJoystick::native_cursor_keys &&
                direction == kFireDirection)
                continue;
            for (const uint16_t code : joystick.keys[direction])
            {
                if (code != kZX81NoKeyCode)
                    press(code);
            }
        }
    }
}

SpoolLineState ZX81::GetSpoolLineState(std::optional<uint8_t>& error_code) const
{
    // After a typed line: INPUT asks for a value (FLAGX bit 5) while the program runs; a report
    // shown is that of the line (the ROM took it); a line still in the editor, its syntax checked
    // and not run, was refused.
    error_code.reset();
    const KeyboardSpooler* spooler = GetKeyboardSpooler();
    const bool typed = spooler != nullptr && spooler->GetLineIndex() > 0;
    const bool zx80 = IsZX80Mode();
    if (typed && (ReadByte(zx80 ? kZX80FLAGX : kZX81FLAGX) & kFlagxInput) != 0)
        return SpoolLineState::line_running;
    if (zx80)
    {
        if ((ReadByte(kFLAGS) & kZX80FlagsReportShown) != 0)
            return SpoolLineState::editor_empty;
        if (ReadByte(PeekWord(kZX80ELine)) == kZX80Cursor)
            return SpoolLineState::editor_empty;
        return typed && PeekWord(kZX80XPtr) != 0 ? SpoolLineState::line_refused
                                                 : SpoolLineState::editor_holds_text;
    }
    const auto report = static_cast<uint8_t>(ReadByte(kERRNR) + 1);
    const uint8_t flags = ReadByte(kFLAGS);
    if (ReadByte(PeekWord(kZX81ELine)) == kZX81Cursor)
    {
        // A report the program stopped with is shown above the empty edit line.
        if (report == 0 && (flags & 0x04) != 0)
            return SpoolLineState::editor_holds_text;
        return SpoolLineState::editor_empty;
    }
    if (!typed)
        return SpoolLineState::editor_holds_text;
    return (flags & kZX81FlagsRunning) != 0 ? SpoolLineState::line_running
                                            : SpoolLineState::line_refused;
}

std::optional<std::string> ZX81::GetShownReport() const
{
    // The ROM shows a report as its code and line, "5/10"; 0 (the program ran to its end) is no
    // report to give.
    const bool zx80 = IsZX80Mode();
    if (zx80 && (ReadByte(kFLAGS) & kZX80FlagsReportShown) == 0)
        return std::nullopt;
    const auto report = static_cast<uint8_t>(ReadByte(kERRNR) + 1);
    if (report == 0)
        return std::nullopt;
    const std::string code =
        report < 10 ? std::to_string(report) : std::string(1, static_cast<char>('A' + report - 10));
    // A direct command has no line: the ROM shows 0.
    const uint16_t line = PeekWord(zx80 ? kZX80PPC : kZX81PPC);
    return code + "/" + std::to_string(line >= kZX81NoLine ? 0 : line) + " (" +
           (zx80 ? zx81utils::ZX80ErrorText(report) : zx81utils::ZX81ErrorText(report)) + ")";
}

bool ZX81::IsEditLineIdle() const
{
    if (m_cpu.IY() != kSystemVariables)
        return false;
    if (IsZX80Mode())
    {
        const uint16_t edit_line = PeekWord(kZX80ELine);
        return ReadByte(static_cast<uint16_t>(edit_line - 1)) == kVariablesEnd ||
               ReadByte(PeekWord(kZX80DFile)) == kNewline;
    }
    const uint16_t edit_line = PeekWord(kZX81ELine);
    return ReadByte(static_cast<uint16_t>(edit_line - 1)) == kVariablesEnd && ReadByte(kFLAGS) != 0;
}

bool ZX81::IsSystemReadyForKeyboardAssist() const
{
    if (!IsZX80Mode())
    {
        // The editor takes a key once the last one has died away (0). While a program runs, the
        // ROM sets the byte to 0xFF again and again as it goes from statement to statement, which
        // the waiting editor never does: a key then goes to the program, which may poll for it.
        const uint8_t debounce = ReadByte(kZX81DEBOUNCE);
        return IsEditLineIdle() && (debounce == 0 || debounce == kZX81ProgramDebounce);
    }
    return IsEditLineIdle();
}

std::optional<KeyboardAssistPace> ZX81::GetKeyboardAssistPace() const
{
    // The ZX80 counts FRAMES only while it shows its picture, waiting for a key; a key typed
    // sooner than a few counts after the last is lost.
    if (!IsZX80Mode())
        return std::nullopt;
    return KeyboardAssistPace{PeekWord(kZX80FRAMES), kZX80ReadyInterval};
}

TQError ZX81::TranslateTextToKeys(KeyQueueEntry& entry) const
{
    const bool zx80 = IsZX80Mode();
    std::vector<uint8_t> codes;
    if (const TQError result = TokeniseIntoBASIC(entry.text, codes); result != TQError::ok)
        return result;
    // The ZX80 editor takes the first key after a report as a command: a space goes first.
    if (zx80 && IsEditLineIdle() && (ReadByte(kFLAGS) & 0x80) != 0)
        codes.insert(codes.begin(), 0);

    const TypingTable& table = zx80 ? kZX80Typing : kZX81Typing;
    TQError result = TQError::ok;
    entry.keys.clear();
    for (const uint8_t code : codes)
    {
        const uint16_t value = table[code];
        if (value == kNoKeys)
        {
            result = TQError::bad_param;
            break;
        }
        if (!zx80 && (value & kFunctionKey) != 0)
        {
            entry.keys.push_back(kPairShiftEnter);
            entry.keys.push_back(KeyPair(value & ~kFunctionKey));
            continue;
        }
        entry.keys.push_back(KeyPair(value));
    }
    if (result == TQError::ok && entry.sendEnter)
        entry.keys.push_back(kPairEnter);
    entry.text = utils::DetokeniseBASIC(GetCharacterMap(), codes.data(), codes.size());
    return result;
}

uint32_t ZX81::GetSpoolSettleCount() const
{
    if (IsZX80Mode())
        return kZX80SettleFrames;
    const uint32_t edit_line = PeekWord(kZX81ELine);
    const uint32_t stack_end = PeekWord(kZX81STKEND);
    if (stack_end <= edit_line + 1 || stack_end - edit_line - 2 >= kZX81LongestEditLine)
        return kZX81SettleFrames;
    std::vector<uint8_t> codes(stack_end - edit_line - 2);
    for (size_t i = 0; i < codes.size(); ++i)
        codes[i] = ReadByte(static_cast<uint16_t>(edit_line + i));
    const auto length = static_cast<uint32_t>(
        utils::DetokeniseBASIC(GetCharacterMap(), codes.data(), codes.size()).size());
    if (length < kShortEditLine)
        return kZX81SettleFrames;
    return ((length - kShortEditLine) / 10 + 2) * kZX81SettleFrames;
}

std::optional<std::string> ZX81::GetLoaderCommand(const CassetteDeck& /*deck*/) const
{
    if (IsZX80Mode())
        return "LOAD";
    return GetRAM().size() == 1024 ? "0 LOAD\"\"" : "LOAD\"\"";
}

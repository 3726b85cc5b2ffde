#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/ScriptConstant.h"

// The program-wide identifiers (machine models, ROM images, RAM pages, file types and classes,
// controllers, emulated joysticks) and their texts. Every identifier is an enumeration with a fixed
// underlying type, so a value read from a file or a setting may be cast in unchecked: the text
// functions answer out-of-range values with their own fixed texts instead of failing.

enum class MachineModel : int32_t
{
    spectrum16 = 0,
    spectrum48 = 1,
    spectrum128 = 2,
    plus2 = 3,
    plus2a = 4,
    plus3 = 5,
    zx80 = 6,
    zx81 = 7,
    jupiter_ace = 8,
    none = 9,
};

inline constexpr int kMachineModelCount = 9; // models 0..8; 9 is "none"

// "ZX Spectrum 16k" .. "Cantab Jupiter ACE", "<none>" for 9, "?" outside 0..9.
std::string MachineModelToString(MachineModel model);
// "16k" .. "ACE"; "?" for none and anything outside 0..8.
std::string MachineModelToShortString(MachineModel model);
// Whole-text match, letter case ignored: the short names ("48k", "plus2a", "ace") first, then the
// long ones ("ZXSPECTRUM48", "JUPITERACE"); none when nothing matches ("128" is none).
MachineModel MachineModelFromName(std::string_view name);
// "16k = ZX Spectrum 16k" .. "ace = Cantab Jupiter ACE", one per model.
std::vector<std::string> GetModelHelpLines();
// The nine short parsing names, then the nine long ones.
std::vector<std::string> GetModelTargetNames();

enum class RomId : uint8_t
{
    spectrum48 = 0,
    spectrum128_rom0 = 1,
    spectrum128_rom1 = 2,
    plus2_rom0 = 3,
    plus2_rom1 = 4,
    interface1 = 5,
    interface2 = 6,
    zx80 = 7,
    zx81 = 8,
    plus3_rom0 = 9,
    plus3_rom1 = 10,
    plus3_rom2 = 11,
    plus3_rom3 = 12,
    jupiter_ace = 13,
    currah_uspeech = 14,
    currah_usource = 15,
    multiface1 = 16,
    multiface128 = 17,
    multiface3 = 18,
    snapshot_placeholder = 19,
    none = 255,
};

inline constexpr int kRomIdCount = 20;

enum class RamId : uint8_t
{
    page0 = 0,
    page1 = 1,
    page2 = 2,
    page3 = 3,
    page4 = 4,
    page5 = 5,
    page6 = 6,
    page7 = 7,
    multiface_ram = 8,
    chroma_ram = 9,
    none = 255,
};

inline constexpr int kRamIdCount = 10;

// "ZX Spectrum 48K" .., "None" for 255, "ROM # out of range ($14)" for 20..254.
std::string RomIdToString(RomId id);
// "RAM Page 0" .., "None" for 255, "RAM # out of range ($0A)" for 10..254.
std::string RamIdToString(RamId id);

// Chosen by a file's extension; unknown (-1) when the extension is none of these.
enum class FileType : int32_t
{
    unknown = -1,
    sna = 0,
    snx = 1,
    z80 = 2,
    slt = 3,
    rzx = 4,
    scr = 5,
    mlt = 6,
    szx = 7,
    rom = 8,
    sp = 9,
    tap = 10,
    csw = 11,
    tzx = 12,
    pzx = 13,
    wav = 14,
    dsk = 15,
    zx80_80 = 16,  // ".80"
    zx80_o = 17,   // ".o"
    zx81_81 = 18,  // ".81"
    zx81_p = 19,   // ".p"
    zx81_p81 = 20, // ".p81"
    ace = 21,
    mdr = 22,
    pok = 23,
    lua = 24,
    asm_s = 25,   // ".s"
    asm_asm = 26, // ".asm"
    zxs = 27,
};

inline constexpr int kFileTypeCount = 28;

// Groups the file types by the loader that takes them.
enum class FileClass : int32_t
{
    unknown = 0,
    snapshot = 1,
    tape = 2,
    mdrv = 3,
    disk = 4,
    poke = 5,
    script = 6,
    assembly = 7,
    screenshot = 8,
};

inline constexpr int kFileClassCount = 9;

// "unknown" .. "screenshot"; "<bad class>" outside 0..8.
std::string FileClassToString(FileClass file_class);
// ".sna" .. ".zxs"; ".???" outside 0..27.
std::string FileTypeToExtension(FileType type);
// unknown for any type outside 0..27.
FileClass FileTypeToFileClass(FileType type);

// The type of the extension of the file name in the path (after the last '/' or '\'). The name is
// cut at its first ':' so that "pack.zip:game.tap" counts as a .zip; a leading dot, the names "."
// and ".." and one-character extensions give unknown.
FileType FileTypeFromPath(const std::filesystem::path& path);
// FileTypeFromPath, and when that is unknown: 6912 bytes is a screen, 49179 bytes a .sna.
FileType FileTypeFromPathOrSize(uint64_t size, const std::filesystem::path& path);
// True when the path's extension (taken as FileTypeFromPath takes it) is ".zip" in any case.
bool IsZipPath(const std::filesystem::path& path);
// The extensions of the tape types in value order.
std::vector<std::string> GetTapeExtensions();

enum class ControllerType : int32_t
{
    keyboard = 0,
    controller1 = 1,
    controller2 = 2,
};

inline constexpr int kControllerTypeCount = 3;

enum class EmulatedJoystick : int32_t
{
    none = 0,
    native_cursor_keys = 1,
    cursor_agf_protek = 2,
    sinclair_port1 = 3,
    sinclair_port2 = 4,
    kempston = 5,
    fuller = 6,
    boldfield = 7,
    comcon = 8,
    kempston55 = 9,
};

inline constexpr int kEmulatedJoystickCount = 10;

// "Keyboard" ..; "<Unknown ControllerType type #N>" otherwise.
std::string ControllerTypeToString(ControllerType type);
// "None" .. "Kempston '55' Interface"; "<Unknown EmulatedJoystick type #N>" otherwise.
std::string EmulatedJoystickToString(EmulatedJoystick joystick);

// The scripts' constant tables of these identifiers: every value in value order under its scripting
// name, the special values last (model none 9, page "any" 255, file type none -1).
ScriptConstants GetMachineModelScriptConstants();
ScriptConstants GetRomIdScriptConstants();
ScriptConstants GetRamIdScriptConstants();
ScriptConstants GetFileTypeScriptConstants();
ScriptConstants GetFileClassScriptConstants();
ScriptConstants GetControllerTypeScriptConstants();
ScriptConstants GetEmulatedJoystickScriptConstants();
// info, warning, error, success: the styles of messages for the user (MessageStyle).
ScriptConstants GetMessageStyleScriptConstants();

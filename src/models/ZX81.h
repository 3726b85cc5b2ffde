#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "machine/Canvas.h"
#include "models/FlatRAMMachine.h"
#include "models/ZX81Z80.h"
#include "tools/BASICCharacterMap.h"
#include "tools/BASICLister.h"

class CassetteDeck;
struct KeyboardInput;

// The Sinclair ZX80 (model 6) and ZX81 (model 7): a Z80 at 3.25 MHz, no contention, 65,000
// T-states a frame, a ROM of 4 KB (ZX80) or 8 KB (ZX81) seen at 0x0000, 0x2000, 0x8000 and 0xA000,
// and 1 KB or 16 KB of RAM repeated through 0x4000-0x7FFF and again through 0xC000-0xFFFF.
//
// What depends on the software in ROM (system variables, character set, BASIC, tape traps, typing,
// the loader command) follows the ZX80 mode: a model 6 running the ZX80 ROM. A model 6 set to run
// the ZX81 ROM (ZX80UseZX81ROM, read when the machine is made) behaves as a ZX81 in every such
// respect; only model 7 has the NMI generator.
//
// The picture is made by the ROM: it executes the display file through the RAM copy above 0x8000;
// each character byte fetched there draws eight pixels of the current line (ZX81Display.cpp).
// There is no tape input: programs move between memory and the host's deck through traps on the
// ROM's SAVE and LOAD routines (ZX81TapeTraps.cpp).
class ZX81 : public FlatRAMMachine
{
public:
    // What the lines this class writes to the log start with.
    static constexpr std::string_view kLogTag = "[ZX81] ";
    // T-states per display line, for the NMI period and for the line number of a T-state.
    static constexpr uint32_t kLineTStates = 207;
    // From the interrupt that starts a line to its first character column.
    static constexpr uint32_t kFirstColumnTStates = 60;
    // The first display line the first OUT sets; it moves up whenever a character is drawn on an
    // earlier line.
    static constexpr int32_t kDefaultFirstDisplayLine = 56;
    // Black ink on white paper: every cell drawn without colour.
    static constexpr uint8_t kPlainAttribute = 0x38;

    ZX81(MachineModel model, HostServices* host, const MachineSettings& settings = {});
    ~ZX81() override;

    // --- Machine operations ----------------------------------------------------------------------
    TQError Initialise() override;
    void UpdateMemoryMap() override;
    uint32_t GetFrameTStates() const override { return m_cpu.tStates; }
    Canvas* GetCanvas() override { return &m_canvases[m_canvasIndex]; }
    bool SetRAMSize(uint16_t bytes) override;
    void Reset() override;
    void DumpState(std::vector<std::string>& lines) const override;
    const tolz80::Z80& GetZ80() const override { return m_cpu; }
    tolz80::Z80& GetZ80() override { return m_cpu; }
    void SetKeyInMatrix(std::span<uint8_t> matrix, uint16_t key_code) const override;
    bool CanAttachPeripheral(PeripheralId id) const override;
    bool IsValidErrorCode(uint8_t code) const override;
    std::string GetErrorText(uint8_t code) const override;
    SpoolLineState GetSpoolLineState(std::optional<uint8_t>& error_code) const override;
    std::optional<std::string> GetShownReport() const override;
    TQError DumpBASICFromTape(const CassetteDeck& deck, BASICListing& lines) const override;

    // --- BASIC (ZX81BASIC.cpp) -------------------------------------------------------------------
    MachineModel GetBASICModel() const override
    {
        return IsZX80Mode() ? MachineModel::zx80 : MachineModel::zx81;
    }
    TQError TokeniseIntoBASIC(const std::string& text, std::vector<uint8_t>& bytes) const override;
    TQError ExpandBASICCommand(const std::string& text, std::string& expanded) const override;
    // A report once, when the ROM enters an error state ("BASIC error 4 (Out of memory) at line
    // 20"), while the setting of the mode asks for it and the editor is ready.
    std::optional<std::string> GetBASICErrorReport() const override;
    TQError DumpUserVariables(std::vector<std::string>& lines) const override;
    TQError DumpBASICArea(BASICListing& lines) const override;
    void GetSystemVariables(const SystemVariable*& first, const SystemVariable*& second,
                            const SystemVariable*& third) const override;
    const BASICCharacterMap& GetCharacterMap() const;

    // --- Keyboard assist (ZX81Keyboard.cpp) ------------------------------------------------------
    TQError TranslateTextToKeys(KeyQueueEntry& entry) const override;
    // ZX81 mode: the editor is idle and the key debounced. ZX80 mode: the editor is idle, at most
    // once every six counts of FRAMES (the call moves the mark).
    bool IsSystemReadyForKeyboardAssist() const override;
    std::optional<KeyboardAssistPace> GetKeyboardAssistPace() const override;
    uint32_t GetSpoolSettleCount() const override;
    std::optional<std::string> GetLoaderCommand(const CassetteDeck& deck) const override;
    // The ROM waits in its editor: IY at the system variables and the edit line empty.
    bool IsEditLineIdle() const;

    // --- Tape (ZX81TapeTraps.cpp) ----------------------------------------------------------------
    // SAVE with interrupts off, at the ZX80's SAVE loop or called back to 0x0302 on the ZX81:
    // the program goes to the deck while it records, and the ROM carries on past the routine.
    void TrapTapeSave(CassetteDeck& deck);
    // LOAD at the ROMs' read loop: the current block is copied into memory (a TZX block from
    // after its name), the ROM carries on past the routine and the deck stops on the next block.
    void TrapTapeLoad(CassetteDeck& deck);
    // The ZX81 name at the address: up to its byte with bit 7 set, at most once round memory.
    std::string ReadTapeName(uint16_t address) const;
    // The length of a block's name: up to and with its first byte with bit 7 set; the count + 1
    // without one; 0 for no bytes.
    static uint64_t TapeNameLength(std::span<const uint8_t> bytes);
    // Lists the ZX81 program of the image at offset in a block's bytes; an image too short for
    // its D_FILE, or whose D_FILE lies at the program start or past the bytes, lists nothing
    // (the last two with an error logged).
    static void ListTapeProgram(const std::vector<uint8_t>& bytes, uint64_t offset,
                                const BASICListingOptions& options, BASICListing& listing);

    // --- ZX81 operations -------------------------------------------------------------------------
    // True for a model 6 on the ZX80 ROM: system variables, BASIC and traps are the ZX80's.
    bool IsZX80Mode() const { return m_romId == RomId::zx80; }
    bool HasNMIGenerator() const { return GetModel() == MachineModel::zx81; }
    RomId GetROMId() const { return m_romId; }
    // The timing block, the ROM image of the ROM id and the RAM size of the model's setting.
    void SetupTimingsAndPages();
    // Every OUT: ends VSYNC, hands the write to the printer and the Chroma 81, and on the ZX81
    // switches the NMI generator by A1 (off when 0) and then A0 (on when 0).
    void WritePort(uint16_t port, uint8_t value);
    // Every IN: devices first; an even port starts VSYNC while the NMI generator is off, reads the
    // keyboard rows its address selects and gives the tape traps their chance.
    uint8_t ReadPort(uint16_t port);
    // The effective rows: the base rows plus the keys of the controllers.
    void UpdateKeyboardMatrix(KeyboardInput& input) const;

    // --- Display (ZX81Display.cpp) ---------------------------------------------------------------
    // On the ZX81 the generator schedules an NMI 207 T-states on; on both models the flag decides
    // whether an IN starts VSYNC.
    void SetNMIGenerator(bool on);
    // "Generate NMI": the CPU takes an NMI before its next instruction.
    void GenerateNMI();
    // The byte an opcode fetch sees: the memory byte, or a NOP for a display character drawn into
    // the canvas being built.
    uint8_t RenderDisplayFetch(uint16_t address);
    // The CPU's interrupt hooks: lines are counted, the canvases swap after the picture's last row.
    void OnInterruptTaken();
    void OnNMITaken();
    // A colour byte of the Chroma 81 (ink bits 0-3, paper bits 4-7) as a canvas attribute.
    static uint8_t ChromaAttribute(uint8_t colour);

    // --- State the tests and the bus read ------------------------------------------------------
    bool IsNMIGeneratorOn() const { return m_nmiGeneratorOn; }
    bool IsVSyncActive() const { return m_vsyncActive; }
    uint32_t GetLineCounter() const { return m_lineCounter; }
    uint64_t GetLineStart() const { return m_lineStart; }
    uint64_t GetFirstLineStart() const { return m_firstLineStart; }
    int32_t GetFirstDisplayLine() const { return m_firstDisplayLine; }
    uint32_t GetCanvasIndex() const { return m_canvasIndex; }
    Canvas& GetDrawingCanvas() { return m_canvases[m_canvasIndex ^ 1]; }
    // 0 no colour, 1 colours by character code, 2 from the attribute file; an attached Chroma 81
    // sets it when it takes an OUT.
    uint32_t GetChromaMode() const { return m_chromaMode; }
    void SetChromaMode(uint32_t mode) { m_chromaMode = mode; }
    uint32_t GetNMIEventId() const { return m_nmiEventId; }
    ZX81Z80& GetCPU() { return m_cpu; }

private:
    // Draws a display character's pattern and attribute at a row and column of the drawing canvas.
    void DrawCharacter(uint16_t address, uint8_t b, uint32_t row, uint32_t column);
    // A display character on the ULA's own lines (no interrupt has started a line since the
    // frame's VSYNC).
    void DrawOnOwnLine(uint16_t address, uint8_t b, uint64_t now);
    // The canvas just drawn is shown and the other one, cleared, is drawn next.
    void SwapCanvases();
    // Ends VSYNC: a sync a line long or longer starts a frame of lines that the ULA times itself.
    void EndVSync();
    // The SAVE and LOAD traps, tried on every IN from an even port.
    void TrapTape();

    ZX81Z80 m_cpu;
    std::array<Canvas, 2> m_canvases;
    RomId m_romId;
    uint32_t m_nmiEventId = 0;
    uint64_t m_lineStart = 0;
    uint64_t m_firstLineStart = 0;
    uint32_t m_lineCounter = 0;
    uint32_t m_canvasIndex = 0;
    int32_t m_firstDisplayLine = 0;
    // The last FLAGS (ZX80) or report code (ZX81) the error report saw, which it compares with
    // the next to tell a new report.
    mutable std::optional<uint8_t> m_lastErrorState;
    bool m_nmiGeneratorOn = false;
    bool m_vsyncActive = false;
    uint32_t m_chromaMode = 0;
    // When the last VSYNC began, and when the last one of a line or longer (a frame's) ended:
    // after that, until an interrupt starts a line, lines follow the ULA's own 207 T-states.
    uint64_t m_vsyncStart = 0;
    uint64_t m_frameSyncEnd = 0;
    // The highest of the ULA's own lines drawn so far: the top of such a picture.
    int32_t m_firstOwnLine = INT32_MAX;
    // Something was drawn on lines that no interrupt started since the canvases last swapped.
    bool m_drawnOnOwnLines = false;
};

#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "machine/Beeper.h"
#include "machine/Canvas.h"
#include "models/FlatRAMMachine.h"
#include "models/JupiterZ80.h"

class CassetteDeck;
struct KeyboardInput;

// The Jupiter ACE (model 8): a Z80 at 3.25 MHz with no contention, 65,000 T-states a frame, an
// 8 KB ROM running Forth, a one-bit speaker and no border.
//
// Memory, through 1 KB pages (the RAM buffer in brackets):
//   0x0000-0x1FFF  ROM; writes are lost
//   0x2000-0x27FF  video RAM, 32 x 24 character codes, twice [0-1023]
//   0x2800-0x2FFF  character RAM, 128 shapes of 8 bytes, twice [1024-2047]; write-only: reads give
//                  the framework's 0xFF page
//   0x3000-0x3FFF  the 1 KB user RAM, four times [2048-3071]
//   0x4000-top     expansion RAM of 16, 32 or 48 KB [3072-]
// The RAM size is 3 KB + n x 16 KB and the RAM top size + 0x33FF.
//
// The INT line is low for the first 1,664 T-states of every frame, with 0x20 on the data bus. An IN
// from an even port pulls the speaker low and reads the keyboard, half-row r answering address
// line A(15 - r); an OUT to an even port pushes it high. There is no tape input: blocks move
// between memory and the host's deck through traps on the ROM's LOAD and SAVE routines
// (JupiterTapeTraps.cpp). The screen is drawn from video and character RAM once per frame, at its
// end.
class Jupiter : public FlatRAMMachine
{
public:
    static constexpr uint32_t kInterruptLength = 1'664;
    // The 3 KB of video, character and user RAM every ACE has; expansion comes in 16 KB steps.
    static constexpr uint16_t kBaseRAMSize = 3072;
    static constexpr uint16_t kExpansionStep = 16384;
    static constexpr uint16_t kVideoRAM = 0x2000;
    static constexpr uint16_t kCharacterRAM = 0x2800;
    static constexpr uint16_t kUserRAM = 0x3000;
    static constexpr uint16_t kExpansionRAM = 0x4000;
    // White ink on black paper, the colours of every cell the ETI interface has not coloured.
    static constexpr uint8_t kPlainAttribute = 0x07;

    Jupiter(MachineModel model, HostServices* host, const MachineSettings& settings = {});
    ~Jupiter() override;

    // --- Machine operations ----------------------------------------------------------------------
    TQError Initialise() override;
    void UpdateMemoryMap() override;
    uint32_t GetFrameTStates() const override { return m_cpu.tStates; }
    Canvas* GetCanvas() override { return &m_canvas; }
    // A size that is not 3 KB plus whole 16 KB steps (in 16 bits) becomes 3 KB. Resets the CPU and
    // the devices.
    bool SetRAMSize(uint16_t bytes) override;
    void Reset() override;
    const tolz80::Z80& GetZ80() const override { return m_cpu; }
    tolz80::Z80& GetZ80() override { return m_cpu; }
    void SetKeyInMatrix(std::span<uint8_t> matrix, uint16_t key_code) const override;
    bool CanAttachPeripheral(PeripheralId id) const override;
    void AssertInterrupt() override { m_cpu.SetIntLine(0); }
    void SetINTLineHigh() override { m_cpu.SetIntLine(1); }
    void OnFrameStart() override { AssertInterrupt(); }
    void OnFrameEnd() override;
    bool IsValidErrorCode(uint8_t code) const override;
    std::string GetErrorText(uint8_t code) const override;

    // --- Forth words, typing and the loader (JupiterDictionary.cpp, JupiterKeyboard.cpp) --------
    MachineModel GetBASICModel() const override { return GetModel(); }
    // The words of the dictionary: a line with the count of ROM words, the ROM words packed into
    // lines of at most 80 characters, then the same for the words in RAM.
    TQError DumpBASICArea(std::vector<std::pair<uint32_t, std::string>>& lines) const override;
    TQError TokeniseIntoBASIC(const std::string& text, std::vector<uint8_t>& bytes) const override;
    TQError ExpandBASICCommand(const std::string& text, std::string& expanded) const override;
    // Each character typed letter by letter; a character below 32 or above 127 fails (bad_param).
    TQError TranslateTextToKeys(KeyQueueEntry& entry) const override;
    // The ROM waits for a key in its editor: IX at the system variables, no key pending and the
    // input buffer not empty.
    bool IsSystemReadyForKeyboardAssist() const override;
    uint32_t GetSpoolSettleCount() const override { return 48; }
    SpoolLineState GetSpoolLineState(std::optional<uint8_t>& error_code) const override;
    bool IsRunningEnteredLine() const override;
    // "load" and the name of the tape's first header; "0 0 bload" for a bytes file.
    std::optional<std::string> GetLoaderCommand(const CassetteDeck& deck) const override;

    // --- Jupiter operations ----------------------------------------------------------------------
    // The address space from 0 to the RAM top as the memory map shows it, mirrors included, with
    // the ROM area left as the vector held it.
    void GetMemoryImage(std::vector<uint8_t>& image) const;
    // Walks the dictionary from the newest word: the callback gets each name and whether the word
    // lies in ROM, and returns whether to go on. 0 when the chain ended or the callback stopped it,
    // 2 when the walk gave up after 1,000 links.
    TQError
    ListDictionaryWords(const std::function<bool(const std::string&, bool)>& callback) const;

    // Every IN: odd ports ask the devices; even ports pull the speaker low, read the keyboard and
    // give the LOAD trap its chance.
    uint8_t ReadPort(uint16_t port);
    // Every OUT: odd ports go to the devices; even ports push the speaker high and give the SAVE
    // trap its chance.
    void WritePort(uint16_t port, uint8_t value);
    // The effective rows: the base rows plus the keys of the controllers.
    void UpdateKeyboardMatrix(KeyboardInput& input) const;

    JupiterZ80& GetCPU() { return m_cpu; }
    Beeper& GetSpeaker() { return m_speaker; }
    bool IsDisplayChanged() const { return m_displayChanged; }
    void SetDisplayChanged(bool changed) { m_displayChanged = changed; }

private:
    // The deck of the host, when it has one.
    CassetteDeck* GetTapeDeck() const;
    // The LOAD trap, at the end of every even-port read.
    void TrapTapeLoad();
    // The SAVE trap, on an OUT to an even port; true when the block went to the deck.
    bool TrapTapeSave(uint8_t value);
    // Draws the 24 x 32 characters into the canvas's bitmap.
    void RenderScreen();

    JupiterZ80 m_cpu;
    Canvas m_canvas;
    Beeper m_speaker;
    bool m_displayChanged = false;
    bool m_speakerAdded = false;
};

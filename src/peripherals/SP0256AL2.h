#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "machine/EmulatedAudioDevice.h"
#include "peripherals/AllophonePack.h"

class Machine;

// The General Instrument SP0256-AL2 speech chip, played from recorded allophones (AllophonePack):
// each of its 64 codes is a stretch of 8-bit samples. A code written is queued (two at most; a
// third is lost, as the chip's load-request line would have refused it); the chip plays one
// allophone after another into a frame of 882 samples.
//
// Rendering is lazy: nothing happens between port accesses. Before a box reads the busy state or
// writes a code it catches the chip up to the CPU's place in the frame, and the frame end renders
// the rest, so a program polling the busy bit sees it fall at the right moment. The sample at the
// catch-up's target index is rendered again, from the next source sample, by the next catch-up.
//
// Boxes that strobe their writes (Big Mouth) pass bit 6 of the value as the strobe: a write with
// the strobe raises the latch, and only the first write without it after that takes the code.
//
// The chip also keeps a readable log of what was said: allophone names run together, a code
// started ten times or more in a row shown once more with its count, flushed at a pause, at 74
// characters, after ten silent frames and when the chip goes.
class SP0256AL2 final : public EmulatedAudioDevice
{
public:
    static constexpr uint32_t kOutputRate = 44'100;
    static constexpr uint32_t kQueueLength = 2;
    static constexpr uint32_t kNormalIntonation = 100;
    static constexpr uint32_t kRaisedIntonation = 107;

    explicit SP0256AL2(Machine& machine, AllophonePack& pack = AllophonePack::Get());
    ~SP0256AL2();

    // "[PA1]" .. "(BB2)" for codes 0-63, "[???]" above.
    static std::string AllophoneName(uint32_t code);

    // Loads the pack unless it is loaded; true when it holds a table.
    bool LoadAllophonePack();
    AllophonePack& GetPack() const { return m_pack; }

    // --- Sound source ----------------------------------------------------------------------------
    void StartFrame() override;
    void EndFrame() override;
    // Playback time passes whether or not anybody listens: a program polling the busy state once a
    // frame sees it fall when the allophones have played.
    void EndMutedFrame() override { EndFrame(); }
    size_t MixInto(std::vector<int16_t>& buffer) override;

    // --- The speech port -------------------------------------------------------------------------
    // A write of the speech port: the code's low six bits are queued.
    void WriteAllophone(uint8_t code, bool strobe);
    // Renders up to the CPU's place in the frame.
    void CatchUp();
    // The power-on state of the playback; the queue, the frame and the strobe latch stay.
    void Reset();
    // Intonation in percent; the playback step follows it.
    void SetIntonation(uint32_t percent);

    // --- Inspection ------------------------------------------------------------------------------
    bool IsPlaying() const { return m_playbackPosition >= 0.0f; }
    uint32_t GetQueueLength() const { return m_queueLength; }
    uint8_t GetQueued(uint32_t index) const { return m_queue[index]; }
    uint32_t GetCurrentAllophone() const { return m_currentAllophone; }
    float GetPlaybackPosition() const { return m_playbackPosition; }
    float GetPlaybackStep() const { return m_playbackStep; }
    uint32_t GetIntonation() const { return m_intonation; }
    int64_t GetFramePosition() const { return m_framePosition; }
    const std::array<int16_t, kSamplesPerFrame>& GetFrame() const { return m_frame; }
    const std::string& GetSpeechLog() const { return m_speechLog; }
    uint8_t GetPreviousAllophone() const { return m_previousAllophone; }
    uint32_t GetRepeatCount() const { return m_repeatCount; }
    uint32_t GetIdleFrames() const { return m_idleFrames; }
    bool IsStrobeEnabled() const { return m_strobeEnable; }
    void SetStrobeEnable(bool enable) { m_strobeEnable = enable; }
    bool IsALDHigh() const { return m_aldHigh; }
    void DumpState(std::vector<std::string>& lines) const;
    // Logs the speech log (when LogSpeech is on) and empties it.
    void FlushSpeechLog();

private:
    bool HasPack() const;
    void StartNextAllophone();
    // The frame's sample index of the CPU's present T-state, at most the last.
    int64_t FrameIndexNow() const;
    float StepFor(uint32_t intonation) const;
    void LogDiscard(uint8_t code);

    Machine& m_machine;
    AllophonePack& m_pack;
    int64_t m_framePosition = 0;
    uint32_t m_currentAllophone = 0;
    float m_playbackPosition = -1.0f;
    std::string m_speechLog;
    std::array<int16_t, kSamplesPerFrame> m_frame{};
    std::array<uint8_t, kQueueLength> m_queue{};
    uint32_t m_queueLength = 0;
    uint8_t m_previousAllophone = 255;
    uint32_t m_repeatCount = 0;
    uint32_t m_idleFrames = 0;
    uint32_t m_intonation = kNormalIntonation;
    float m_playbackStep = 0.0f;
    uint64_t m_startTState = 0;
    bool m_strobeEnable = false;
    bool m_aldHigh = true;
};

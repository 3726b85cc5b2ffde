#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>

#include "foundation/TQError.h"
#include "lua/LuaRecorderHost.h"
#include "rzx/RZXRecorder.h"

class AnimatedGIF;
class DataSource;
class HostMedia;
class HostRun;
class InputRecorder;
class Machine;

// The recorder of one host: its RZX input recording and its GIF recordings of the display.
// Owned by the host; it sees the host's machine through the host's pointer, the load road
// through the host's media and the rest of the run through HostRun.
class HostRecorder : public RZXRecorderHost, public LuaRecorderHost
{
public:
    HostRecorder(HostRun& run, const std::unique_ptr<Machine>& machine, HostMedia& media);
    ~HostRecorder() override;
    HostRecorder(const HostRecorder&) = delete;
    HostRecorder& operator=(const HostRecorder&) = delete;

    // --- Input recording -------------------------------------------------------------------------
    // The host's RZX recorder: while it is not idle no machine may be created, and a load that
    // replaces the machine restarts the recording from a snapshot of the new one.
    RZXRecorder& GetRZXRecorder() { return *m_rzxRecorder; }
    RZXRecorder* GetInputRecordingRecorder() override { return m_rzxRecorder.get(); }
    // What the Spectrum models report frame starts and port reads to: the host's own recorder
    // unless a test gave another.
    InputRecorder* GetInputRecorder()
    {
        return m_inputRecorder != nullptr ? m_inputRecorder : m_rzxRecorder.get();
    }
    // An input recorder the Spectrum models report frame starts and port reads to in place of the
    // host's own (tests); not owned, null for the host's own again.
    void SetInputRecorder(InputRecorder* recorder) { m_inputRecorder = recorder; }
    // The host is about to replace its machine: a running recording restarts from the new one,
    // unless the recorder's own snapshot load replaces it.
    void OnMachineReplaced();
    // The host's end: an open GIF file is completed and the input recording suspended.
    void CloseRecordings();

    // --- RZXRecorderHost -------------------------------------------------------------------------
    SnapshotHost& GetRecorderSnapshotHost() override;
    TQError LoadRecorderSnapshot(const std::shared_ptr<DataSource>& source) override;
    TQError CheckRecorderSnapshot(const std::shared_ptr<DataSource>& source) override;
    void NotifyRecordingChanged() override;

    // --- GIF recording ---------------------------------------------------------------------------
    // Replaces the host's recorder with a new one begun on the path; the tick then hands it every
    // Nth frame. no_machine without a machine (the recorder sizes its frames from the machine's
    // canvas); bad_param for a path the GIF must not take (see CheckGIFPath).
    [[nodiscard]] TQError StartGIFRecording(const std::filesystem::path& path, int32_t fps,
                                            bool include_border) override;
    // Completes the file and drops the recorder; listeners hear HostEvent gif_recording with 0.
    // False when there was none.
    bool StopGIFRecording() override;
    // The run's end of a recording: completes the file as StopGIFRecording does, and answers
    // false when its file could not be written, now or when an encoder error ended it earlier.
    [[nodiscard]] bool FinishGIFRecording();
    // True while the host's recorder has its file open; a recorder that failed reports false.
    bool IsRecordingGIF() const override;
    uint64_t GetGIFFramesAdded() const;
    // Hands the running recording the current display as one frame; nothing without one.
    void AddGIFFrame();
    // The tick's frame: the running recording takes every Nth one.
    void CountGIFFrame();
    // One frame of the current display as a still GIF, through a recorder of its own:
    // no_machine without a machine.
    [[nodiscard]] TQError SaveGIF(const std::filesystem::path& path, bool include_border) override;

private:
    // A GIF never goes over a file the program reads: bad_param (logged) for a path whose
    // extension is a loadable type or a zip, or that is the file last loaded.
    TQError CheckGIFPath(const std::filesystem::path& path) const;

    HostRun& m_run;
    const std::unique_ptr<Machine>& m_machine;
    HostMedia& m_media;
    // Input recorder: the host's own, unless a test gave another.
    std::unique_ptr<RZXRecorder> m_rzxRecorder;
    InputRecorder* m_inputRecorder = nullptr;
    // Set while the recorder loads a snapshot of its own.
    bool m_recorderLoading = false;
    // The running GIF recording, if any; a failed one stays until it is replaced or stopped.
    std::unique_ptr<AnimatedGIF> m_gifRecorder;
};

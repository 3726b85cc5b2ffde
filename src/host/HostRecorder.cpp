// The host's recorder: the snapshots the RZX recorder loads, the temporary host that checks a
// snapshot file before a recording starts from it, the listeners' event, and the GIF recordings.

#include "host/HostRecorder.h"

#include "config/Config.h"
#include "foundation/DataSource.h"
#include "foundation/Logger.h"
#include "foundation/Unicode.h"
#include "host/AnimatedGIF.h"
#include "host/HostMedia.h"
#include "host/HostRun.h"
#include "host/MachineHost.h"
#include "machine/Machine.h"

namespace
{

// StartGIFRecording and SaveGIF both take their switches from here, so a recording and a still
// follow the same settings.
AnimatedGIF::Optimisations GIFOptimisations(const ConfigValues& config)
{
    return {.transparency = config.GIFOptimiseTransparency,
            .subWindow = config.GIFOptimiseSubWindow};
}

} // namespace

HostRecorder::HostRecorder(HostRun& run, const std::unique_ptr<Machine>& machine, HostMedia& media)
    : m_run(run), m_machine(machine), m_media(media)
{
    // The recorder calls back through this object's RZXRecorderHost side. It is made once and
    // never replaced, so GetRZXRecorder can dereference it without a check.
    m_rzxRecorder = std::make_unique<RZXRecorder>(*this);
}

// Defined here because the header only forward-declares AnimatedGIF, and a unique_ptr needs the
// complete type to delete it.
HostRecorder::~HostRecorder() = default;

void HostRecorder::OnMachineReplaced()
{
    // MachineHost::CreateMachineOfModel calls this for each replacement, also for one that
    // LoadRecorderSnapshot caused. Without the flag the recorder would be told to restart in the
    // middle of its own load.
    if (!m_recorderLoading)
        m_rzxRecorder->OnMachineReplaced();
}

void HostRecorder::CloseRecordings()
{
    // A recording still open is completed: the file is written.
    m_gifRecorder.reset();
    // MachineHost's destructor calls this before it destroys the machine, so both recorders end
    // while that machine still exists.
    m_rzxRecorder->Suspend();
}

SnapshotHost& HostRecorder::GetRecorderSnapshotHost()
{
    return m_media;
}

TQError HostRecorder::LoadRecorderSnapshot(const std::shared_ptr<DataSource>& source)
{
    // The recorder's loads replace the machine as any load does.
    if (const TQError refused = m_run.CheckMachineChange(); refused != TQError::ok)
        return refused;
    // Raised only after the refusal check, so the early return cannot leave it set, and lowered
    // whether the load succeeds or fails.
    m_recorderLoading = true;
    m_media.GetFileInfoLines().Clear();
    const TQError result = m_media.Load(source, FileClass::snapshot);
    m_recorderLoading = false;
    return result;
}

TQError HostRecorder::CheckRecorderSnapshot(const std::shared_ptr<DataSource>& source)
{
    // Read-only, so that the load leaves the stored settings (controller profiles) alone; the
    // source is loaded as a snapshot only, never through the load road's per-file settings.
    MachineHost probe(m_run.GetConfig(), m_run.GetStores());
    // The switches come before the load because the load itself makes the probe's machine. The
    // host's own machine is untouched, and the probe goes with its machine on return.
    probe.SetReadOnly(true);
    probe.SetCanvasUpdates(false);
    probe.SetAudioMuted(true);
    // The probe borrows the host's ROM cache, so the snapshot is checked against the ROMs the real
    // load would use.
    probe.SetROMCache(m_run.GetROMCache());
    const TQError result = probe.GetMedia().Load(source, FileClass::snapshot);
    if (result != TQError::ok)
        return result;
    // An ok load is not enough: the machine must also exist and support input recording, else the
    // answer is unsupported_by_snapshot.
    const Machine* machine = probe.GetMachine();
    return machine != nullptr && machine->SupportsInputRecording()
               ? TQError::ok
               : TQError::unsupported_by_snapshot;
}

void HostRecorder::NotifyRecordingChanged()
{
    // The value is 0 for every change, unlike gif_recording's 1 and 0, so a listener has to ask
    // the recorder for its state.
    m_run.NotifyListeners(HostEvent::input_recording, 0);
}

// --- GIF recording -------------------------------------------------------------------------------

TQError HostRecorder::CheckGIFPath(const std::filesystem::path& path) const
{
    const auto refuse = [&path](const std::string& why)
    {
        Logger::Get().Write(LogSeverity::warning,
                            "[HOST] Not writing a GIF to " + utils::PathToUtf8(path) + ": " + why);
        return TQError::bad_param;
    };
    if (FileTypeFromPath(path) != FileType::unknown || IsZipPath(path))
        return refuse("the program reads files of that type");
    std::error_code error;
    // Compares the files on disk, not the spelling, so a relative path or a link to the loaded
    // file is caught too. A comparison that fails, as when neither file exists, gives false
    // instead of throwing, and the path is accepted.
    if (!m_media.GetLastLoadPath().empty() &&
        std::filesystem::equivalent(path, m_media.GetLastLoadPath(), error))
        return refuse("it is the loaded file");
    return TQError::ok;
}

TQError HostRecorder::StartGIFRecording(const std::filesystem::path& path, int32_t fps,
                                        bool include_border)
{
    // The old recording ends before any check, so a refused start leaves none running. A
    // successful restart sends listeners 0, then 1.
    if (m_gifRecorder)
    {
        m_gifRecorder.reset();
        m_run.NotifyListeners(HostEvent::gif_recording, 0);
    }
    if (!m_machine)
        return TQError::no_machine;
    if (const TQError refused = CheckGIFPath(path); !IsOk(refused))
        return refused;
    const ConfigValues& config = m_run.GetConfig();
    std::string optimisations;
    if (config.GIFOptimiseTransparency)
        optimisations += "Transparency ";
    if (config.GIFOptimiseSubWindow)
        optimisations += "Sub-win";
    if (optimisations.empty())
        optimisations = "None";
    Logger::Get().Write(LogSeverity::info,
                        "[HOST] Creating GIF " + utils::PathToUtf8(path) + " @ " +
                            std::to_string(fps) + " FPS. Include border: " +
                            (include_border ? "yes" : "no") + ". Optimisations: " + optimisations);
    // A negative rate is out of range as one above 50 is.
    const uint32_t rate = fps < 0 ? AnimatedGIF::kMaxFPS + 1 : static_cast<uint32_t>(fps);
    // Kept local until Begin succeeds: a failed start destroys it, leaves m_gifRecorder empty and
    // sends no 1. An fps of -1 reaches Begin as kMaxFPS + 1, 25 as 25.
    auto recorder = std::make_unique<AnimatedGIF>(GIFOptimisations(m_run.GetConfig()));
    const TQError result = recorder->Begin(m_machine.get(), path, rate, include_border);
    if (!IsOk(result))
        return result;
    m_gifRecorder = std::move(recorder);
    m_run.NotifyListeners(HostEvent::gif_recording, 1);
    return TQError::ok;
}

bool HostRecorder::StopGIFRecording()
{
    if (!m_gifRecorder)
        return false;
    // Dropped before the event, so a listener that calls IsRecordingGIF already gets false.
    m_gifRecorder.reset();
    m_run.NotifyListeners(HostEvent::gif_recording, 0);
    return true;
}

bool HostRecorder::FinishGIFRecording()
{
    if (!m_gifRecorder)
        return true;
    // Asked before StopGIFRecording destroys the recorder, since a destructor cannot report a
    // failed write. With no recorder the answer is true: nothing was lost.
    const bool completed = m_gifRecorder->Finalise() && !m_gifRecorder->HasFailed();
    static_cast<void>(StopGIFRecording());
    return completed;
}

void HostRecorder::CountGIFFrame()
{
    // CountFrame must run once per tick, as its answer decides whether this frame is due.
    // AddGIFFrame skips that count and adds at once.
    if (m_gifRecorder && m_gifRecorder->CountFrame())
        m_gifRecorder->AddFrame(m_machine.get());
}

bool HostRecorder::IsRecordingGIF() const
{
    return m_gifRecorder && m_gifRecorder->IsRecording();
}

uint64_t HostRecorder::GetGIFFramesAdded() const
{
    // The count goes with the recorder, so read it before stopping; afterwards it is 0.
    return m_gifRecorder ? m_gifRecorder->GetFramesAdded() : 0;
}

void HostRecorder::AddGIFFrame()
{
    if (m_gifRecorder)
        m_gifRecorder->AddFrame(m_machine.get());
}

TQError HostRecorder::SaveGIF(const std::filesystem::path& path, bool include_border)
{
    if (!m_machine)
        return TQError::no_machine;
    if (const TQError refused = CheckGIFPath(path); !IsOk(refused))
        return refused;
    // A local recorder leaves a running recording undisturbed and sends no events.
    AnimatedGIF still(GIFOptimisations(m_run.GetConfig()));
    const TQError result = still.Begin(m_machine.get(), path, 0, include_border);
    if (!IsOk(result))
        return result;
    still.AddFrame(m_machine.get());
    // The frame count shows whether the display was really taken; zero is reported as a failed
    // save.
    if (still.GetFramesAdded() == 0)
    {
        // Nothing was encoded: no file is left behind.
        static_cast<void>(still.Finalise());
        return TQError::error_saving_file;
    }
    return still.Finalise() ? TQError::ok : TQError::error_saving_file;
}

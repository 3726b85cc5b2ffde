#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "foundation/MessageStyle.h"
#include "foundation/NameTables.h"

class FileInfoLines;
class DataSource;
class Machine;
class SnapshotReader;
struct MachineSettings;

// What the snapshot readers and writers need of the host that owns them. The host lives in a
// higher layer, so the snapshot code knows it only through this interface; the host's media
// (HostMedia) implements it, and tests give a small fake.
class SnapshotHost
{
public:
    virtual ~SnapshotHost() = default;

    // The current machine; null when there is none.
    virtual Machine* GetMachine() const = 0;

    // The settings the host makes its machines with, which the readers and writers follow too
    // (a file is often read before its machine exists).
    virtual const MachineSettings& GetMachineSettings() const = 0;

    // Replaces the machine with a fresh, reset machine of the model (no refusal while a recording
    // runs: a recording's own snapshots come through here). Null when the model is not built; the
    // host may then be left without a machine.
    virtual Machine* CreateMachineOfModel(MachineModel model) = 0;

    // Attaches every device of the mask that is not attached yet; true when one of them needs a
    // hard reset.
    virtual bool AttachPeripheralsByMask(uint32_t mask) = 0;

    // The mask of the joystick interfaces that the selected controller profiles use and the
    // current machine can take; 0 without a machine.
    virtual uint32_t GetJoystickPeripherals() = 0;

    // The joystick each controller's selected profile emulates; none where there is no selection.
    virtual std::array<EmulatedJoystick, kControllerTypeCount> GetSelectedJoysticks() const = 0;
    // A file names the joystick it was made for: a controller with a selection falls back to its
    // "Default" profile where that exists, and the selected profile then emulates the joystick.
    virtual void SetEmulatedJoystick(ControllerType controller, EmulatedJoystick joystick) = 0;

    // The lines of information about the file being loaded.
    virtual FileInfoLines& GetFileInfoLines() = 0;

    // Read-only runs change no stored settings, controller profiles included.
    virtual bool IsReadOnly() const = 0;

    // Queues a message for the user.
    virtual void AddMessageForUser(const std::string& text, MessageStyle style) = 0;

    // The reader of a type the snapshot layer has none for (the recording player lives above
    // it); null when there is none.
    virtual std::unique_ptr<SnapshotReader> CreateReaderOfType(FileType type,
                                                               std::shared_ptr<DataSource> source);
};

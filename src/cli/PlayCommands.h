#pragma once

#include <iosfwd>

class MachineHost;

// The loops that run the loaded machine unthrottled until something loaded has played out: an
// input recording (--playrecording) or a tape (--playtape). Each switches throttling off, shows a
// progress line rewritten at most every 2 s (one "please wait" line when quiet), times itself and
// ends with a result line.

// Plays the host's recording to its end. True when it played to the end of its file; false when
// no recording was loaded or playback stopped early (lost sync, a damaged block).
bool PlayRecording(MachineHost& host, bool quiet, std::ostream& out);

// Plays the deck's tape until it stops, or until no edge has come for 7 s of emulated time. False
// only when no tape is loaded.
bool PlayTape(MachineHost& host, bool quiet, std::ostream& out);

#pragma once

#include "foundation/TolqyLogEmitter.h"

#include <iosfwd>

// Log lines on the console: warnings yellow, errors red, successes green, information in the normal
// colour and hidden when quiet. The colour is put back after every line that changed it.
class TolqyLogEmitterStdOut : public TolqyLogEmitter
{
public:
    // The stream is standard output; another one may be given to capture the lines.
    TolqyLogEmitterStdOut(bool show_time_stamp, bool quiet);
    TolqyLogEmitterStdOut(bool show_time_stamp, bool quiet, std::ostream& stream);

    void Emit(LogSeverity severity, const std::string& time_stamp,
              const std::string& text) override;

private:
    bool m_showTimeStamp;
    bool m_quiet;
    std::ostream& m_stream;
};

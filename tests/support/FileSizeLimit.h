#pragma once

#include <csignal>
#include <cstdint>

#include <sys/resource.h>

namespace testsupport
{

// For the life of the object no file this process writes may grow past the limit, so that writes
// fail part way as on a full disk. SIGXFSZ is ignored meanwhile, so the write call reports the
// failure instead of the signal ending the process. Both are put back at the end.
class FileSizeLimit
{
public:
    explicit FileSizeLimit(uint64_t bytes);
    ~FileSizeLimit();
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

    // Whether the limit could be set.
    bool IsSet() const { return m_set; }

private:
    rlimit m_saved{};
    void (*m_savedHandler)(int) = SIG_DFL;
    bool m_set = false;
};

} // namespace testsupport

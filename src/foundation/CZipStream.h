#pragma once

#include <minizip/ioapi.h>

// The file functions CZip hands minizip. minizip reads an archive's directory a few bytes at a
// time and seeks between the reads; over a stdio stream every seek drops the buffer and every read
// at or past the end asks the system again, so a damaged record (an extra field that claims to run
// far past the end of the file) costs hundreds of thousands of system calls per directory entry.
// These functions open only a regular file, without waiting (minizip's own opener waits on a FIFO
// for a writer that may never come), take its size once, keep the position themselves and serve
// reads from a window of the file held in memory: a seek is arithmetic, a read past the end returns
// nothing at once.
namespace czipstream
{

void FillFileFunctions(zlib_filefunc64_def& functions);

} // namespace czipstream

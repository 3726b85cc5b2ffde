#include "tape/CassetteTape80.h"

#include <string>
#include <utility>
#include <vector>

#include "tape/CassetteDeck.h"
#include "tape/ZX8xImageSize.h"

namespace
{

constexpr std::string_view kCassetteTape80Tag = "[80C ] ";
// Where E_LINE lies in the file (address 0x400A).
constexpr size_t kZX80ELineOffset = 10;

} // namespace

TQError CassetteTape80::Parse()
{
    const std::vector<uint8_t>& bytes = GetBytes();
    const uint64_t size = bytes.size();
    if (const std::optional<std::string> problem = ZX8xImageSizeProblem(size))
    {
        Report(kCassetteTape80Tag, LogSeverity::error, *problem);
        return TQError::snapshot_bad_size;
    }

    (void)GetDeck().AddBlock(TapeBlockId::zx80_program, 0, size, CassetteBlock::ZX80Block{bytes});

    // The length the program's own system variables give, in 16 bits as the ROM computes it.
    const uint16_t e_line = ZX8xImageWord(bytes, kZX80ELineOffset);
    const uint64_t reported = static_cast<uint16_t>(e_line - 0x4000);
    Report(kCassetteTape80Tag, LogSeverity::info,
           "Program size: " + std::to_string(reported) + " bytes");
    if (reported < size)
        Report(kCassetteTape80Tag, LogSeverity::warning,
               "Image size (" + std::to_string(size) + ") is larger than reported program size");
    else if (size < reported)
        Report(kCassetteTape80Tag, LogSeverity::warning,
               "Image size (" + std::to_string(size) + ") is smaller than reported program size");
    return TQError::ok;
}

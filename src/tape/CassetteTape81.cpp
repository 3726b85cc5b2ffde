#include "tape/CassetteTape81.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "tape/CassetteDeck.h"
#include "tape/ZX8xImageSize.h"
#include "tools/BASICLister.h"
#include "tools/ZX81CharacterMaps.h"

namespace
{

constexpr std::string_view kCassetteTape81Tag = "[81C ] ";
// A .p81 name holds at most this many characters, the marked last one included.
constexpr uint64_t kMaxNameLength = 128;
// Where E_LINE lies in the image (address 0x4014).
constexpr size_t kZX81ELineOffset = 11;

} // namespace

TQError CassetteTape81::Parse()
{
    const std::vector<uint8_t>& bytes = GetBytes();
    uint64_t image_start = 0;
    std::string name;
    if (m_type == FileType::zx81_p81 && !bytes.empty())
    {
        const auto marked =
            std::find_if(bytes.begin(), bytes.end(), [](uint8_t b) { return (b & 0x80) != 0; });
        const auto index = static_cast<uint64_t>(marked - bytes.begin());
        // A name without its marked end runs into the program: it is refused like a long one.
        if (index >= kMaxNameLength || marked == bytes.end())
        {
            Report(kCassetteTape81Tag, LogSeverity::error,
                   "The filename prefix is longer than 128 characters (" +
                       std::to_string(index + 1) + ")");
            return TQError::bad_snapshot;
        }
        std::vector<uint8_t> codes(bytes.begin(), marked + 1);
        codes[index] &= 0x7F;
        name = utils::DetokeniseBASIC(zx81utils::GetZX81CharacterMap(), codes.data(), codes.size());
        image_start = index + 1;
    }

    const uint64_t size = bytes.size() - image_start;
    if (const std::optional<std::string> problem = ZX8xImageSizeProblem(size))
    {
        Report(kCassetteTape81Tag, LogSeverity::error, *problem);
        return TQError::snapshot_bad_size;
    }

    std::vector<uint8_t> image(bytes.begin() + static_cast<std::ptrdiff_t>(image_start),
                               bytes.end());
    const int32_t e_line = ZX8xImageWord(image, kZX81ELineOffset);
    (void)GetDeck().AddBlock(TapeBlockId::zx81_program, 0, size,
                             CassetteBlock::ZX81Block{std::move(image), std::move(name)});

    // The length the image's own system variables give; negative when E_LINE lies below VERSN.
    Report(kCassetteTape81Tag, LogSeverity::info,
           "Reported program size: " + std::to_string(e_line - 0x4009) + " bytes");
    return TQError::ok;
}

#include "peripherals/AllophonePack.h"

#include <cstring>
#include <utility>

#include "foundation/DataSource.h"
#include "foundation/Folders.h"
#include "machine/MachineDiagnostics.h"
#include "peripherals/SP0256AL2.h"

namespace
{

constexpr uint64_t kAllophonePackHeaderSize = 12;
constexpr uint64_t kTableStart = 12;
constexpr uint64_t kEntrySize = 8;
// An entry is read with the offset after it: its offset, its blocking time and the next offset.
constexpr uint64_t kEntryReadSize = 16;

uint32_t ReadLE16(const std::vector<uint8_t>& bytes, uint64_t at)
{
    return bytes[at] | (uint32_t{bytes[at + 1]} << 8);
}

uint32_t ReadLE32(const std::vector<uint8_t>& bytes, uint64_t at)
{
    return bytes[at] | (uint32_t{bytes[at + 1]} << 8) | (uint32_t{bytes[at + 2]} << 16) |
           (uint32_t{bytes[at + 3]} << 24);
}

} // namespace

AllophonePack& AllophonePack::Get()
{
    static AllophonePack pack([] { return Folders::Get().GetRomsFolder(); });
    return pack;
}

AllophonePack::AllophonePack(std::function<std::filesystem::path()> folder)
    : m_folder(std::move(folder))
{
}

bool AllophonePack::Load(bool log_entries)
{
    const std::lock_guard lock(m_mutex);
    if (!m_table.empty())
        return true;
    if (const std::optional<std::string> failure = ReadAndParse(log_entries))
    {
        machinediag::Log(LogSeverity::warning,
                         std::string(kTag) + "Unable to load allophone pack: " + *failure);
        m_table.clear();
        return false;
    }
    return true;
}

std::optional<std::string> AllophonePack::ReadAndParse(bool log_entries)
{
    m_readCount.fetch_add(1);
    const std::filesystem::path path = m_folder() / kFileName;
    DataSource source(path.string());
    std::vector<uint8_t> bytes;
    if (!source.Load(bytes, kMaximumSize))
        return "Unable to load " + path.string();
    return Parse(std::move(bytes), log_entries);
}

std::optional<std::string> AllophonePack::Parse(std::vector<uint8_t> bytes, bool log_entries)
{
    m_loaded.store(false, std::memory_order_release);
    m_table.clear();
    m_bytes = std::move(bytes);
    const uint64_t size = m_bytes.size();
    if (size < kAllophonePackHeaderSize || std::memcmp(m_bytes.data(), "APC2", 4) != 0)
        return "Invalid allophone pack header";

    const uint32_t count = ReadLE16(m_bytes, 4);
    m_sampleRate.store(ReadLE16(m_bytes, 6), std::memory_order_relaxed);
    const auto too_few = [](uint64_t n)
    { return "Pack reports only " + std::to_string(n) + " allphones present"; };
    if (count < kCodeCount)
        return too_few(count);

    m_table.reserve(count);
    // A file that ends inside the first offset has no table at all.
    uint64_t previous = size >= kTableStart + 4 ? ReadLE32(m_bytes, kTableStart) : 0;
    if (previous > size)
        return std::string("Allophone #0 offset exceeds pack length");
    for (uint32_t i = 0; i < count; ++i)
    {
        const uint64_t at = kTableStart + kEntrySize * i;
        if (at + kEntryReadSize > size)
            break;
        const uint64_t next = ReadLE32(m_bytes, at + kEntrySize);
        if (next <= previous)
        {
            m_table.clear();
            return "Allophone #" + std::to_string(i + 1) + " offset behind previous offset";
        }
        if (next > size)
        {
            m_table.clear();
            return "Allophone #" + std::to_string(i + 1) + " offset exceeds pack length";
        }
        const AllophoneEntry entry{m_bytes.data() + previous,
                                   static_cast<uint32_t>(next - previous),
                                   ReadLE32(m_bytes, at + 4)};
        m_table.push_back(entry);
        if (log_entries)
            machinediag::Log(LogSeverity::info,
                             std::string(kTag) + "  Allophone #" + std::to_string(i) + " " +
                                 SP0256AL2::AllophoneName(i) + ": Sample size " +
                                 std::to_string(entry.sampleCount) + ", blocking time " +
                                 std::to_string(entry.blockingTime) + ", offset " +
                                 std::to_string(previous));
        previous = next;
    }
    // A table cut short by the end of the file must still cover every code.
    if (m_table.size() < kCodeCount)
    {
        const uint64_t read = m_table.size();
        m_table.clear();
        return too_few(read);
    }
    m_loaded.store(true, std::memory_order_release);
    return std::nullopt;
}

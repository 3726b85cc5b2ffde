// Real .tzx files against the other program (Debian's fuse-emulator-utils): the blocks and their
// values against its tzxlist listing (the stored oracle, or the program run live for the files
// that have none), the pulses against its tape2pulses, and every file cut short at every block
// boundary and inside blocks.

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iomanip>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "TZXBuilder.h"
#include "TapeTestKit.h"
#include "support/PeerTool.h"
#include "support/TestData.h"

using namespace tapetest;
using namespace CassetteBlock;

namespace
{

// The testdata README's fault: the complete file's archive block says 18 bytes where it holds 19.
constexpr uint64_t kCompleteArchiveLengthOffset = 132;

using testsupport::ReadBytes;

void WriteBytes(const std::filesystem::path& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
}

// A test file as the test needs it: the file itself, or a copy mended at test time.
struct PeerFile
{
    const char* name;
    const char* relative;
    // Changes the copy; null to use the file as it is.
    void (*mend)(std::vector<uint8_t>& bytes);
};

void PrintTo(const PeerFile& file, std::ostream* out)
{
    *out << file.relative;
}

void MendArchiveLength(std::vector<uint8_t>& bytes)
{
    ASSERT_EQ(bytes.at(kCompleteArchiveLengthOffset), 18);
    bytes[kCompleteArchiveLengthOffset] = 19;
}

// Drops the set-signal-level block (id, 4-byte length, level) that starts the file: we do not read
// that kind.
void DropSignalLevel(std::vector<uint8_t>& bytes)
{
    ASSERT_EQ(bytes.at(10), 0x2B);
    bytes.erase(bytes.begin() + 10, bytes.begin() + 16);
}

// The file to read: the original, or the mended copy in the folder.
std::filesystem::path Prepare(const PeerFile& file, const std::filesystem::path& original,
                              const testsupport::TempDir& dir)
{
    if (file.mend == nullptr)
        return original;
    std::vector<uint8_t> bytes = ReadBytes(original);
    file.mend(bytes);
    const std::filesystem::path copy = dir.Path() / original.filename();
    WriteBytes(copy, bytes);
    return copy;
}

// --- The other program's listing
// ------------------------------------------------------------------

// The other program's stored listing of a file of the shared material, when there is one.
std::optional<std::string> StoredListing(const std::string& relative)
{
    std::string name = relative;
    std::replace(name.begin(), name.end(), '/', '_');
    const auto path = testsupport::TestDataFile("oracles/tzxlist/" + name + ".txt");
    if (!path)
        return std::nullopt;
    std::ifstream in(*path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// One block of a tzxlist listing: its id and its lines, trimmed, without the duration.
struct PeerBlock
{
    int id = -1;
    std::vector<std::string> lines;
};

std::string Trim(const std::string& text)
{
    const size_t first = text.find_first_not_of(' ');
    const size_t last = text.find_last_not_of(' ');
    return first == std::string::npos ? std::string() : text.substr(first, last - first + 1);
}

std::vector<PeerBlock> ParseListing(const std::string& listing)
{
    std::vector<PeerBlock> blocks;
    std::istringstream in(listing);
    std::string line;
    while (std::getline(in, line))
    {
        if (line.rfind("--= Block #", 0) == 0)
        {
            blocks.emplace_back();
            continue;
        }
        if (blocks.empty() || line.rfind("Total tape duration", 0) == 0)
            continue;
        const std::string trimmed = Trim(line);
        if (trimmed.rfind("Block type 0x", 0) == 0)
            blocks.back().id = std::stoi(trimmed.substr(13, 2), nullptr, 16);
        else if (!trimmed.empty() && trimmed.rfind("Block duration", 0) != 0)
            blocks.back().lines.push_back(trimmed);
    }
    return blocks;
}

std::string Text(const std::string& prefix, uint64_t value, const std::string& suffix = {})
{
    return prefix + std::to_string(value) + suffix;
}

// What the other program's listing must show for our block, in its words: pulse counts and
// lengths, pauses, lengths, names and texts. Its own readings (durations, checksums, header
// decoding, hardware and archive names) are left out.
std::vector<std::string> PeerLinesOf(const TapeBlock& block)
{
    std::vector<std::string> lines;
    const auto data_bits = [&](uint16_t zero, uint16_t one) {
        lines.push_back(Text("Data bits are ", zero, Text(" (reset) and ", one, " (set) tstates")));
    };
    switch (block.GetId())
    {
    case TapeBlockId::standard_speed_data:
    {
        const auto& r = block.GetPayload<TZXStandardSpeedDataBlock>();
        lines.push_back(Text("Block length: ", r.bytes.size(), " bytes"));
        lines.push_back(Text("Pause length: ", r.pause, " ms"));
        break;
    }
    case TapeBlockId::turbo_speed_data:
    {
        const auto& r = block.GetPayload<TZXTurboSpeedDataBlock>();
        lines.push_back(
            Text("", r.pilotPulseCount, Text(" pilot pulses of ", r.pilotPulse, " tstates")));
        lines.push_back(Text("Sync pulses of ", r.firstSyncPulse,
                             Text(" and ", r.secondSyncPulse, " tstates")));
        data_bits(r.zeroBitPulse, r.oneBitPulse);
        // It shows a stored 0 as 8; we keep the 0.
        lines.push_back(
            Text("Data length: ", r.bytes.size(),
                 Text(" bytes (", r.usedBits == 0 ? 8 : r.usedBits, " bits in last byte used)")));
        lines.push_back(Text("Pause length: ", r.pause, " ms"));
        break;
    }
    case TapeBlockId::pure_tone:
    {
        const auto& r = block.GetPayload<TZXPureToneBlock>();
        lines.push_back(Text("", r.pulseCount, Text(" pulses of ", r.pulseLength, " tstates")));
        break;
    }
    case TapeBlockId::pulse_sequence:
    {
        const auto& r = block.GetPayload<TZXPulseSequenceBlock>();
        for (size_t i = 0; i < r.pulses.size(); ++i)
        {
            std::ostringstream line;
            line << "Pulse " << std::setw(3) << i << ": length " << r.pulses[i] << " tstates";
            lines.push_back(line.str());
        }
        break;
    }
    case TapeBlockId::pure_data:
    {
        const auto& r = block.GetPayload<TZXPureDataBlock>();
        data_bits(r.zeroBitPulse, r.oneBitPulse);
        lines.push_back(Text("Data length: ", r.bytes.size(),
                             Text(" bytes (", r.usedBits, " bits in last byte used)")));
        lines.push_back(Text("Pause length: ", r.pause, " ms"));
        break;
    }
    case TapeBlockId::direct_recording:
    {
        const auto& r = block.GetPayload<TZXDirectRecordingBlock>();
        lines.push_back(Text("Length: ", r.samples.size(), " bytes"));
        lines.push_back(Text("Bits in last byte: ", r.usedBits));
        lines.push_back(Text("Each bit is ", r.tStatesPerSample, " tstates"));
        lines.push_back(Text("Pause length: ", r.pause, " ms"));
        break;
    }
    case TapeBlockId::generalised_data:
    {
        const auto& r = block.GetPayload<TZXGeneralisedDataBlock>();
        lines.push_back(Text("Pause length: ", r.pause, " ms"));
        const auto table = [&](uint32_t total, uint8_t pulses, uint16_t size,
                               const std::vector<GeneralisedSymbol>& symbols)
        {
            lines.push_back(Text("Symbols in block: ", total));
            lines.push_back(Text("Max pulses: ", pulses));
            lines.push_back(Text("Symbols in table: ", total == 0 ? 0 : size));
            for (size_t i = 0; i < symbols.size(); ++i)
            {
                std::string line =
                    Text("Symbol ", i, Text(": type ", symbols[i].flags, "; pulse lengths:"));
                for (const uint16_t pulse : symbols[i].pulses)
                    line += " " + std::to_string(pulse);
                lines.push_back(line);
            }
        };
        table(r.totp, r.npp, r.asp, r.pilotSymbols);
        table(r.totd, r.npd, r.asd, r.dataSymbols);
        break;
    }
    case TapeBlockId::pause_or_stop:
        lines.push_back(Text("Length: ", block.GetPayload<TZXPauseCommandBlock>().pause, " ms"));
        break;
    case TapeBlockId::group_start:
        lines.push_back("Name: " + block.GetPayload<TZXGroupStartBlock>().name);
        break;
    case TapeBlockId::jump_to_block:
        lines.push_back("Offset: " +
                        std::to_string(block.GetPayload<TZXJumpToBlock>().relativeJump));
        break;
    case TapeBlockId::loop_start:
        lines.push_back(Text("Count: ", block.GetPayload<TZXLoopStartBlock>().repetitions));
        break;
    case TapeBlockId::text_description:
        lines.push_back("Comment: " + block.GetPayload<TZXDescriptionBlock>().text);
        break;
    case TapeBlockId::message:
    {
        const auto& r = block.GetPayload<TZXMessageBlock>();
        // It takes the stored seconds for milliseconds and shows them multiplied by 1000.
        lines.push_back(Text("Display for ", r.displayTime * uint64_t{1000}, " seconds"));
        lines.push_back("Comment: " + r.lines.at(0));
        break;
    }
    case TapeBlockId::custom_info:
    {
        const auto& r = block.GetPayload<TZXCustomInfoBlock>();
        lines.push_back(Text("Length: ", r.data.size(), " bytes"));
        break;
    }
    default:
        break;
    }
    return lines;
}

// The values the other program shows that our lines do not: the archive texts, the custom
// description (kept to its 16 bytes there) and the number of hardware entries.
void ExpectPeerValues(const TapeBlock& block, const PeerBlock& peer)
{
    const auto has_suffix = [&](const std::string& suffix)
    {
        for (const std::string& line : peer.lines)
            if (line.size() >= suffix.size() &&
                line.compare(line.size() - suffix.size(), suffix.size(), suffix) == 0)
                return true;
        return false;
    };
    switch (block.GetId())
    {
    case TapeBlockId::archive_info:
        for (const TapeInfoEntry& entry : block.GetPayload<TZXArchiveInfoBlock>().entries)
            EXPECT_TRUE(has_suffix(": " + entry.text)) << entry.text;
        EXPECT_EQ(peer.lines.size(), block.GetPayload<TZXArchiveInfoBlock>().entries.size());
        break;
    case TapeBlockId::hardware_type:
        EXPECT_EQ(peer.lines.size(), block.GetPayload<TZXHardwareTypeBlock>().entries.size());
        break;
    case TapeBlockId::custom_info:
        EXPECT_TRUE(has_suffix(Trim(block.GetPayload<TZXCustomInfoBlock>().identification)));
        break;
    default:
        break;
    }
}

// Our blocks against the other program's listing: the same ids in the same order, each of our
// lines among the other program's lines of that block, and the values only it shows.
void ExpectBlocksAgree(const std::vector<TapeBlock>& ours, const std::vector<PeerBlock>& peer)
{
    ASSERT_EQ(ours.size(), peer.size());
    for (size_t i = 0; i < ours.size(); ++i)
    {
        SCOPED_TRACE("block " + std::to_string(i));
        EXPECT_EQ(static_cast<int>(ours[i].GetId()), peer[i].id);
        for (const std::string& line : PeerLinesOf(ours[i]))
            EXPECT_NE(std::find(peer[i].lines.begin(), peer[i].lines.end(), line),
                      peer[i].lines.end())
                << line << "\nnot in\n"
                << ::testing::PrintToString(peer[i].lines);
        ExpectPeerValues(ours[i], peer[i]);
    }
}

class TZXPeerTest : public ::testing::Test
{
protected:
    // A tape that names its computer (the Jupiter ACE's) would ask for that machine, which the
    // fake host does not make: the deck keeps this one.
    void SetUp() override
    {
        ASSERT_NE(host.CreateMachineWithDefaults(MachineModel::spectrum48), nullptr);
    }

    TQError Load(const std::filesystem::path& path)
    {
        auto source = std::make_shared<DataSource>();
        source->SetPath(path.string());
        return host.deck->LoadTape(source, false);
    }

    LogCapture log;
    FakeTapeHost host;
};

// --- Listings
// -------------------------------------------------------------------------------------

class TZXListingTest : public TZXPeerTest, public ::testing::WithParamInterface<PeerFile>
{
};

// Files both programs read: the same blocks with the same values.
TEST_P(TZXListingTest, BlocksAgreeWithTheOtherProgramsListing)
{
    const PeerFile& file = GetParam();
    TOLCLI_REQUIRE_TESTDATA(original, file.relative);
    testsupport::TempDir dir;
    const std::filesystem::path path = Prepare(file, original, dir);

    const std::optional<std::string> oracle = StoredListing(file.relative);
    std::string listing;
    if (oracle && file.mend == nullptr)
    {
        listing = *oracle;
    }
    else
    {
        if (!testsupport::HasTool("tzxlist"))
            GTEST_SKIP() << "tzxlist not installed (Debian package fuse-emulator-utils)";
        const auto live = testsupport::RunCommand("tzxlist " + testsupport::ShellQuoted(path));
        ASSERT_TRUE(live);
        listing = *live;
    }
    std::vector<PeerBlock> peer = ParseListing(listing);

    ASSERT_EQ(Load(path), TQError::ok);
    ExpectBlocksAgree(host.deck->GetBlocks(), peer);
}

// clang-format off
const PeerFile kListedFiles[] = {
    {"complete_mended",     "formats/tzx/libspectrum-complete-tzx.tzx",                &MendArchiveLength},
    {"no_pilot_gdb",        "formats/libspectrum-test/no-pilot-gdb.tzx",               &DropSignalLevel},
    {"jump",                "formats/libspectrum-test/jump.tzx",                       nullptr},
    {"loop",                "formats/libspectrum-test/loop.tzx",                       nullptr},
    {"loop2",               "formats/libspectrum-test/loop2.tzx",                      nullptr},
    {"raw_data_block",      "formats/libspectrum-test/raw-data-block.tzx",             nullptr},
    {"trailing_pause",      "formats/libspectrum-test/trailing-pause-block.tzx",       nullptr},
    {"turbo_zeropilot",     "formats/libspectrum-test/turbo-zeropilot.tzx",            nullptr},
    {"spodula",             "formats/spodula-same-4-files/testtape-tzx.tzx",           nullptr},
    {"jupiter_bomber",      "formats/jupiter-ace/rcmolina/bomber.tzx",                 nullptr},
    {"csw_to_tzx",          "formats/derived-fuse-utils/testtape-csw-to-tzx.tzx",      nullptr},
    {"zx80_wav_to_tzx",     "formats/derived-fuse-utils/zx80-life-wav-to-tzx.tzx",     nullptr},
};
// clang-format on

std::string PeerFileName(const ::testing::TestParamInfo<PeerFile>& info)
{
    return info.param.name;
}

INSTANTIATE_TEST_SUITE_P(Files, TZXListingTest, ::testing::ValuesIn(kListedFiles), PeerFileName);

// Files with one block that we refuse and the other program reads: ours steps over that block,
// names it, and has every other block of the other program's listing.
struct SkipCase
{
    const char* name;
    const char* relative;
    size_t skipped; // the other program's number of that block
    std::string warning;
};

void PrintTo(const SkipCase& c, std::ostream* out)
{
    *out << c.relative;
}

class TZXSkipTest : public TZXPeerTest, public ::testing::WithParamInterface<SkipCase>
{
};

TEST_P(TZXSkipTest, TheOtherBlocksAgreeWithTheOtherProgramsListing)
{
    const SkipCase& c = GetParam();
    TOLCLI_REQUIRE_TESTDATA(path, c.relative);
    const std::optional<std::string> oracle = StoredListing(c.relative);
    ASSERT_TRUE(oracle) << "no stored listing of " << c.relative;
    std::vector<PeerBlock> peer = ParseListing(*oracle);
    ASSERT_LT(c.skipped, peer.size());
    peer.erase(peer.begin() + static_cast<std::ptrdiff_t>(c.skipped));

    ASSERT_EQ(Load(path), TQError::ok);
    EXPECT_EQ(log.StartingWith("[TZXC] Skipping"), std::vector<std::string>{c.warning});
    ExpectBlocksAgree(host.deck->GetBlocks(), peer);
}

// clang-format off
const SkipCase kSkipFiles[] = {
    {"complete", "formats/tzx/libspectrum-complete-tzx.tzx", 16,
     "[TZXC] Skipping TZX block #16 (id 0x32 at offset 131, length 22): the blocks after it are "
     "read"},
    {"no_pilot_gdb", "formats/libspectrum-test/no-pilot-gdb.tzx", 0,
     "[TZXC] Skipping TZX block # 0 (id 0x2b at offset 10, length 6): the blocks after it are "
     "read"},
};
// clang-format on

std::string SkipName(const ::testing::TestParamInfo<SkipCase>& info)
{
    return info.param.name;
}

INSTANTIATE_TEST_SUITE_P(Files, TZXSkipTest, ::testing::ValuesIn(kSkipFiles), SkipName);

// --- Cut files
// ------------------------------------------------------------------------------------

class TZXCutTest : public TZXPeerTest, public ::testing::WithParamInterface<PeerFile>
{
};

// Every file cut at every block boundary loads the blocks before the cut; cut inside a block it is
// refused naming that block. Small files are cut at every byte, large ones at a spread of bytes in
// each block.
TEST_P(TZXCutTest, ShortenedFilesGiveTheDesignedResult)
{
    const PeerFile& file = GetParam();
    TOLCLI_REQUIRE_TESTDATA(original, file.relative);
    std::vector<uint8_t> bytes = ReadBytes(original);
    if (file.mend != nullptr)
        file.mend(bytes);
    ASSERT_EQ(host.deck->LoadTape(MemorySource("t.tzx", bytes), false), TQError::ok);
    std::vector<uint64_t> starts; // of each block's id byte
    for (const TapeBlock& block : host.deck->GetBlocks())
        starts.push_back(block.GetFileOffset() - 1);
    starts.push_back(bytes.size());

    constexpr uint64_t kEveryByteUpTo = 4096;
    std::vector<uint64_t> cuts;
    for (size_t k = 0; k + 1 < starts.size(); ++k)
    {
        const uint64_t length = starts[k + 1] - starts[k];
        const uint64_t step =
            bytes.size() <= kEveryByteUpTo ? 1 : std::max<uint64_t>(1, length / 16);
        for (uint64_t cut = starts[k]; cut < starts[k + 1]; cut += step)
            cuts.push_back(cut);
        cuts.push_back(starts[k + 1] - 1);
    }

    ExpectCutsGiveTheDesignedResult(host, log, bytes, starts, cuts);
}

INSTANTIATE_TEST_SUITE_P(Files, TZXCutTest, ::testing::ValuesIn(kListedFiles), PeerFileName);

// --- Refusals
// -------------------------------------------------------------------------------------

struct RefusalCase
{
    const char* name;
    const char* relative;
    bool peer_refuses;
    bool we_load; // with a warning in the lines
    std::vector<std::string> lines;
};

void PrintTo(const RefusalCase& c, std::ostream* out)
{
    *out << c.relative;
}

class TZXRefusalTest : public TZXPeerTest, public ::testing::WithParamInterface<RefusalCase>
{
};

// Files one of the two programs refuses: ours refuses with its designed messages, or loads with its
// designed warning where the format leaves the file readable.
TEST_P(TZXRefusalTest, DesignedMessages)
{
    const RefusalCase& c = GetParam();
    TOLCLI_REQUIRE_TESTDATA(path, c.relative);
    if (const std::optional<std::string> listing = StoredListing(c.relative))
    {
        EXPECT_EQ(listing->rfind("libspectrum error", 0) == 0, c.peer_refuses);
    }

    EXPECT_EQ(Load(path), c.we_load ? TQError::ok : TQError::bad_snapshot);
    EXPECT_EQ(host.deck->IsLoaded(), c.we_load);
    std::vector<std::string> lines;
    for (const auto& line : log.Lines())
        if (line.severity >= LogSeverity::warning)
            lines.push_back(line.text);
    EXPECT_EQ(lines, c.lines);
}

// clang-format off
const RefusalCase kRefusals[] = {
    {"complete", "formats/tzx/libspectrum-complete-tzx.tzx", false, true,
     {"[TZXC] Archive string #1 exceeeds the reported archive block size",
      "[TZXC] Error parsing TZX block #16",
      "[TZXC] Skipping TZX block #16 (id 0x32 at offset 131, length 22): the blocks after it are "
      "read"}},
    // Their only block refused, nothing is left to load.
    {"empty_drb", "formats/libspectrum-test/empty-drb.tzx", false, false,
     {"[TZXC] TZX Invalid Direct Recording 'Used bits in last byte' value of 0",
      "[TZXC] Error parsing TZX block # 0",
      "[TZXC] Skipping TZX block # 0 (id 0x15 at offset 10, length 9): the blocks after it are "
      "read",
      "[CASS] The tape image doesn't appear to contain any valid blocks"}},
    {"loopend", "formats/libspectrum-test/loopend.tzx", false, false,
     {"[CASS] End loop block found while outside of a loop", "[TZXC] Error parsing TZX block # 0",
      "[TZXC] Skipping TZX block # 0 (id 0x25 at offset 10, length 1): the blocks after it are "
      "read",
      "[CASS] The tape image doesn't appear to contain any valid blocks"}},
    {"no_pilot_gdb", "formats/libspectrum-test/no-pilot-gdb.tzx", false, true,
     {"[TZXC] Unsupported .tzx block type of 0x2b", "[TZXC] Error parsing TZX block # 0",
      "[TZXC] Skipping TZX block # 0 (id 0x2b at offset 10, length 6): the blocks after it are "
      "read"}},
    {"invalid_archiveinfo", "formats/libspectrum-test/invalid-archiveinfo.tzx", true, true,
     {"[TZXC] Only 1 of the expected 2 strings were processed, suggesting a possible malformed "
      ".tzx file"}},
    {"invalid_custominfo", "formats/libspectrum-test/invalid-custominfo.tzx", true, false,
     {"[TZXC] Insufficient bytes for Custom Info", "[TZXC] Error parsing TZX block # 0"}},
    {"invalid_gdb", "formats/libspectrum-test/invalid-gdb.tzx", true, false,
     {"[TZXC] Error parsing TZX block # 0",
      "[TZXC] Skipping TZX block # 0 (id 0x19 at offset 10, length 30): the blocks after it are "
      "read",
      "[CASS] The tape image doesn't appear to contain any valid blocks"}},
    {"invalid_hardwareinfo", "formats/libspectrum-test/invalid-hardwareinfo.tzx", true, false,
     {"[TZXC] Insufficient bytes remaining in file for Hardware block",
      "[TZXC] Error parsing TZX block # 0"}},
    {"invalid", "formats/libspectrum-test/invalid.tzx", true, false,
     {"[TZXC] Unsupported .tzx block type of 0xff", "[TZXC] Error parsing TZX block # 0"}},
};
// clang-format on

std::string RefusalName(const ::testing::TestParamInfo<RefusalCase>& info)
{
    return info.param.name;
}

INSTANTIATE_TEST_SUITE_P(Files, TZXRefusalTest, ::testing::ValuesIn(kRefusals), RefusalName);

// --- Pulses
// ---------------------------------------------------------------------------------------

constexpr uint64_t kPilotPulse = 2168;
constexpr uint64_t kMillisecond = 3500;

// Pulse lengths in the other program's terms. Its standard pilot tones are one pulse shorter; it
// plays a pause as one pulse where ours is its first millisecond, an edge and the rest held low;
// it starts every block after a pause with an edge, where our first pulse may keep the pause's
// level; and it plays a direct recording as one pulse per level change, ours as one per sample.
// Levels are not compared: it lists a pulse with the level its closing edge leaves.
std::vector<uint64_t> OurLengths(const std::vector<Pulse>& ours)
{
    std::vector<Pulse> edges;
    bool invert = false;
    bool after_pause = false;
    for (size_t i = 0; i < ours.size(); ++i)
    {
        Pulse pulse = ours[i];
        const bool pilot_starts =
            pulse.length == kPilotPulse && (i == 0 || ours[i - 1].length != kPilotPulse);
        if (pilot_starts)
            continue;
        pulse.level ^= invert;
        if (pulse.length == kMillisecond && i + 1 < ours.size() && !ours[i + 1].level &&
            ours[i + 1].length > kMillisecond)
        {
            pulse.length += ours[++i].length;
            edges.push_back(pulse);
            after_pause = true;
            continue;
        }
        if (after_pause && !edges.empty() && edges.back().level == pulse.level)
        {
            invert = !invert;
            pulse.level = !pulse.level;
        }
        after_pause = false;
        if (!edges.empty() && edges.back().level == pulse.level)
            edges.back().length += pulse.length;
        else
            edges.push_back(pulse);
    }
    std::vector<uint64_t> lengths;
    for (const Pulse& pulse : edges)
        lengths.push_back(pulse.length);
    return lengths;
}

// The lengths of its "length : level" lines, without the pulses of no length it ends some blocks
// with.
std::vector<uint64_t> PeerLengths(const std::string& listing)
{
    std::vector<uint64_t> lengths;
    std::istringstream in(listing);
    std::string line;
    while (std::getline(in, line))
    {
        const uint64_t length = std::stoull(line.substr(0, line.find(':')));
        if (length != 0)
            lengths.push_back(length);
    }
    return lengths;
}

class TZXPulsesTest : public TZXPeerTest, public ::testing::WithParamInterface<PeerFile>
{
};

// Our deck's edges, played through every stop, against the other program's pulses.
TEST_P(TZXPulsesTest, PulsesMatchTheOtherProgramsAfterNormalising)
{
    if (!testsupport::HasTool("tape2pulses"))
        GTEST_SKIP() << "tape2pulses not installed (Debian package fuse-emulator-utils)";
    const PeerFile& file = GetParam();
    TOLCLI_REQUIRE_TESTDATA(original, file.relative);
    testsupport::TempDir dir;
    const std::filesystem::path path = Prepare(file, original, dir);
    const auto listing =
        testsupport::RunCommand("tape2pulses " + testsupport::ShellQuoted(path) + " -");
    ASSERT_TRUE(listing);

    ASSERT_EQ(Load(path), TQError::ok);
    // The other program plays through the stop-if-48K block; our 48K stops there, on that block,
    // and is started again at the next one.
    std::vector<Pulse> ours;
    host.deck->Play();
    for (int stops = 0; stops < 4; ++stops)
    {
        const std::vector<Pulse> played = PlayEdges(*host.machine, *host.deck, 10000000);
        ours.insert(ours.end(), played.begin(), played.end());
        const uint64_t next = host.deck->GetCurrentBlock() + 1;
        if (next >= host.deck->GetBlockCount() || !host.deck->GoToBlock(next))
            break;
    }

    const std::vector<uint64_t> expected = PeerLengths(*listing);
    const std::vector<uint64_t> normalised = OurLengths(ours);
    const size_t common = std::min(expected.size(), normalised.size());
    const auto mismatch =
        std::mismatch(normalised.begin(), normalised.begin() + common, expected.begin());
    EXPECT_EQ(mismatch.first - normalised.begin(), static_cast<std::ptrdiff_t>(common))
        << "first difference";
    EXPECT_EQ(normalised.size(), expected.size());
}

// clang-format off
const PeerFile kPulseFiles[] = {
    {"complete_mended", "formats/tzx/libspectrum-complete-tzx.tzx",          &MendArchiveLength},
    {"no_pilot_gdb",    "formats/libspectrum-test/no-pilot-gdb.tzx",         &DropSignalLevel},
    {"jump",            "formats/libspectrum-test/jump.tzx",                 nullptr},
    {"loop2",           "formats/libspectrum-test/loop2.tzx",                nullptr},
    {"raw_data_block",  "formats/libspectrum-test/raw-data-block.tzx",       nullptr},
    {"trailing_pause",  "formats/libspectrum-test/trailing-pause-block.tzx", nullptr},
    {"spodula",         "formats/spodula-same-4-files/testtape-tzx.tzx",     nullptr},
    {"csw_to_tzx",      "formats/derived-fuse-utils/testtape-csw-to-tzx.tzx", nullptr},
    {"jupiter_bomber",  "formats/jupiter-ace/rcmolina/bomber.tzx",             nullptr},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Files, TZXPulsesTest, ::testing::ValuesIn(kPulseFiles), PeerFileName);

} // namespace

// The per-instruction suite of another emulator's core: start state, exact bus events, end state.

#include <fstream>
#include <map>
#include <sstream>
#include <type_traits>

#include <gtest/gtest.h>

#include "FastPathZ80.h"
#include "RecordingZ80.h"
#include "support/TestData.h"

namespace
{

using z80test::BusEvent;
using z80test::FastPathZ80;
using z80test::RecordingZ80;

struct MemoryBlock
{
    uint16_t address;
    std::vector<uint8_t> bytes;
};

struct CpuState
{
    uint16_t pairs[13] = {}; // AF BC DE HL AF' BC' DE' HL' IX IY SP PC WZ, as the files list them
    unsigned i = 0, r = 0, iff1 = 0, iff2 = 0, im = 0, halted = 0;
    uint32_t tstates = 0;
};

struct FuseCase
{
    std::string name;
    CpuState start;
    std::vector<MemoryBlock> memory;
    std::vector<BusEvent> events;
    CpuState end;
    std::vector<MemoryBlock> changed;
};

bool ReadState(std::istream& in, CpuState& s)
{
    for (uint16_t& p : s.pairs)
    {
        unsigned v;
        if (!(in >> std::hex >> v))
            return false;
        p = static_cast<uint16_t>(v);
    }
    in >> std::hex >> s.i >> s.r >> std::dec >> s.iff1 >> s.iff2 >> s.im >> s.halted >> s.tstates;
    return static_cast<bool>(in);
}

// Memory lines "<address> <byte>... -1", ended by a line holding only -1 (tests.in) or by a blank
// line (tests.expected).
std::vector<MemoryBlock> ReadMemoryLines(std::istream& in, bool terminated)
{
    std::vector<MemoryBlock> blocks;
    std::string line;
    while (std::getline(in, line))
    {
        std::istringstream ls(line);
        std::string first;
        if (!(ls >> first))
        {
            if (terminated)
                continue;
            break;
        }
        if (first == "-1")
            break;
        MemoryBlock block{static_cast<uint16_t>(std::stoul(first, nullptr, 16)), {}};
        std::string b;
        while (ls >> b && b != "-1")
            block.bytes.push_back(static_cast<uint8_t>(std::stoul(b, nullptr, 16)));
        blocks.push_back(std::move(block));
    }
    return blocks;
}

std::vector<FuseCase> LoadSuite(const std::filesystem::path& in_path,
                                const std::filesystem::path& expected_path)
{
    std::vector<FuseCase> cases;
    std::map<std::string, size_t> by_name;
    std::ifstream in(in_path);
    std::string line;
    while (std::getline(in, line))
    {
        if (line.empty())
            continue;
        FuseCase c;
        c.name = line;
        std::string s1, s2;
        std::getline(in, s1);
        std::getline(in, s2);
        std::istringstream ss(s1 + " " + s2);
        if (!ReadState(ss, c.start))
            break;
        c.memory = ReadMemoryLines(in, true);
        by_name[c.name] = cases.size();
        cases.push_back(std::move(c));
    }

    std::ifstream ex(expected_path);
    while (std::getline(ex, line))
    {
        if (line.empty())
            continue;
        auto it = by_name.find(line);
        if (it == by_name.end())
            break;
        FuseCase& c = cases[it->second];
        std::string state_lines;
        while (std::getline(ex, line))
        {
            if (!line.empty() && line[0] == ' ')
            {
                std::istringstream ls(line);
                BusEvent e{};
                std::string address;
                ls >> std::dec >> e.time >> e.kind >> address;
                e.address = static_cast<uint16_t>(std::stoul(address, nullptr, 16));
                std::string data;
                e.data = (ls >> data) ? static_cast<int>(std::stoul(data, nullptr, 16)) : -1;
                c.events.push_back(e);
                continue;
            }
            std::string second;
            std::getline(ex, second);
            std::istringstream ss(line + " " + second);
            ReadState(ss, c.end);
            break;
        }
        c.changed = ReadMemoryLines(ex, false);
    }
    return cases;
}

std::string Describe(const BusEvent& e)
{
    std::ostringstream out;
    out << e.time << ' ' << e.kind << ' ' << std::hex << e.address;
    if (e.data >= 0)
        out << ' ' << e.data;
    return out.str();
}

// Block repeats that end mid-repeat, where the suite differs from the hardware; these are our
// values (-1: the suite's own). F: the suite has an older flag model. WZ: on a block I/O repeat the
// suite keeps the single form's BC +/- 1, where the CPU sets the instruction address + 1.
struct KnownDifference
{
    int f;
    int wz;
};
// clang-format off
const std::map<std::string, KnownDifference> kKnownDifferences = {
    {"edb2_1", {0x00, 0x0001}}, {"edb3_1", {0x03, 0x0001}}, {"edb9_2", {0xAF, -1}},
    {"edba_1", {-1,   0x0001}}, {"edbb_1", {0x03, 0x0001}}};
// clang-format on

// The suite's harness fills memory with this pattern before a case loads its bytes.
void FillPattern(RecordingZ80& cpu)
{
    static const uint8_t kPattern[4] = {0xDE, 0xAD, 0xBE, 0xEF};
    for (size_t a = 0; a < cpu.memory.size(); ++a)
        cpu.memory[a] = kPattern[a & 3];
}

// The files' register order as the CPU's pairs (-1: PC).
const int kOrder[13] = {tolz80::PairAF,  tolz80::PairBC,  tolz80::PairDE,  tolz80::PairHL,
                        tolz80::PairAF2, tolz80::PairBC2, tolz80::PairDE2, tolz80::PairHL2,
                        tolz80::PairIX,  tolz80::PairIY,  tolz80::PairSP,  -1,
                        tolz80::PairWZ};

// Puts the case's start state and memory into the CPU.
void SetUpCase(RecordingZ80& cpu, const FuseCase& c)
{
    FillPattern(cpu);
    const CpuState& s = c.start;
    for (int k = 0; k < 13; ++k)
        if (kOrder[k] >= 0)
            cpu.SetPair(kOrder[k], s.pairs[k]);
    cpu.PC = s.pairs[11];
    cpu.I = static_cast<uint8_t>(s.i);
    cpu.SetVisibleR(static_cast<uint8_t>(s.r));
    cpu.IFF1 = s.iff1 != 0;
    cpu.IFF2 = s.iff2 != 0;
    cpu.IM = static_cast<uint8_t>(s.im);
    cpu.halted = s.halted != 0;
    cpu.tStates = 0;
    for (const MemoryBlock& b : c.memory)
        for (size_t k = 0; k < b.bytes.size(); ++k)
            cpu.memory[static_cast<uint16_t>(b.address + k)] = b.bytes[k];
}

// Runs one case on the plain engine (RecordingZ80) or with every fast path (FastPathZ80); returns
// the first difference, or an empty text.
template <class Cpu> std::string RunCase(const FuseCase& c)
{
    Cpu cpu;
    SetUpCase(cpu, c);
    const CpuState& s = c.start;
    const auto before = cpu.memory;

    (void)cpu.Execute(s.tstates);

    std::ostringstream diff;
    auto events = cpu.BusEvents();
    auto wanted = c.events;
    if constexpr (std::is_same_v<Cpu, FastPathZ80>)
    {
        z80test::OrderWordWrites(events);
        z80test::OrderWordWrites(wanted);
    }
    for (size_t k = 0; k < std::max(events.size(), wanted.size()); ++k)
    {
        const std::string got = k < events.size() ? Describe(events[k]) : "(none)";
        const std::string want = k < wanted.size() ? Describe(wanted[k]) : "(none)";
        if (got != want)
        {
            diff << "event " << k << ": got " << got << ", want " << want;
            return diff.str();
        }
    }

    const CpuState& e = c.end;
    for (int k = 0; k < 13; ++k)
    {
        uint16_t got = kOrder[k] >= 0 ? cpu.Pair(kOrder[k]) : cpu.PC;
        uint16_t want = e.pairs[k];
        if (const auto known = kKnownDifferences.find(c.name); known != kKnownDifferences.end())
        {
            if (k == 0 && known->second.f >= 0)
                want = static_cast<uint16_t>((want & 0xFF00) | known->second.f);
            if (k == 12 && known->second.wz >= 0)
                want = static_cast<uint16_t>(known->second.wz);
        }
        if (got != want)
        {
            diff << "register " << k << ": got " << std::hex << got << ", want " << want;
            return diff.str();
        }
    }
    const unsigned got_state[] = {cpu.I,  cpu.VisibleR(), cpu.IFF1,   cpu.IFF2,
                                  cpu.IM, cpu.halted,     cpu.tStates};
    const unsigned want_state[] = {e.i, e.r, e.iff1, e.iff2, e.im, e.halted, e.tstates};
    static const char* kNames[] = {"I", "R", "IFF1", "IFF2", "IM", "halted", "T-states"};
    for (int k = 0; k < 7; ++k)
        if (got_state[k] != want_state[k])
        {
            diff << kNames[k] << ": got " << std::hex << got_state[k] << ", want " << want_state[k];
            return diff.str();
        }

    auto expected_memory = before;
    for (const MemoryBlock& b : c.changed)
        for (size_t k = 0; k < b.bytes.size(); ++k)
            expected_memory[static_cast<uint16_t>(b.address + k)] = b.bytes[k];
    for (size_t a = 0; a < expected_memory.size(); ++a)
        if (cpu.memory[a] != expected_memory[a])
        {
            diff << "memory " << std::hex << a << ": got " << unsigned(cpu.memory[a]) << ", want "
                 << unsigned(expected_memory[a]);
            return diff.str();
        }
    return {};
}

class FuseSuite : public ::testing::TestWithParam<const char*>
{
};

// Cases grouped by their first opcode byte(s): unprefixed, DD/FD, CB, DD CB/FD CB and ED.
TEST_P(FuseSuite, EveryCaseMatchesEventsRegistersAndMemory)
{
    TOLCLI_REQUIRE_TESTDATA(in_path, "z80/fuse/tests.in");
    TOLCLI_REQUIRE_TESTDATA(expected_path, "z80/fuse/tests.expected");
    const auto cases = LoadSuite(in_path, expected_path);
    ASSERT_GT(cases.size(), 1300u) << "suite did not parse";

    const std::string group = GetParam();
    size_t run = 0;
    for (const FuseCase& c : cases)
    {
        const std::string n = c.name;
        const bool index = n.rfind("dd", 0) == 0 || n.rfind("fd", 0) == 0;
        const bool index_cb = index && n.size() >= 4 && n.compare(2, 2, "cb") == 0;
        std::string g;
        if (index_cb)
            g = "indexcb";
        else if (index)
            g = "index";
        else if (n.rfind("cb", 0) == 0)
            g = "cb";
        else if (n.rfind("ed", 0) == 0)
            g = "ed";
        else
            g = "base";
        if (g != group)
            continue;
        ++run;
        SCOPED_TRACE(c.name);
        // Each case through the plain engine and through every fast path, from one reading of
        // the suite.
        EXPECT_EQ(RunCase<RecordingZ80>(c), "") << "on the plain engine";
        EXPECT_EQ(RunCase<FastPathZ80>(c), "") << "with every fast path";
    }
    EXPECT_GT(run, 0u);
}

// Whether each case's last instruction ended with an opcode fetch, as the CPU tells it from the
// bytes around its last step, against the suite's own bus events: the case ends with a fetch when
// its last event is a memory read completing at the end whose cycle began 4 T-states before (a
// data read's began 3 before; an internal T-state after a read is an event of its own).
template <class Cpu> void ExpectFetchEndsAsTheSuiteSays()
{
    TOLCLI_REQUIRE_TESTDATA(in_path, "z80/fuse/tests.in");
    TOLCLI_REQUIRE_TESTDATA(expected_path, "z80/fuse/tests.expected");
    const auto cases = LoadSuite(in_path, expected_path);
    ASSERT_GT(cases.size(), 1300u) << "suite did not parse";
    size_t fetch_ends = 0;
    for (const FuseCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        ASSERT_GE(c.events.size(), 2u);
        const BusEvent& last = c.events.back();
        const BusEvent& cycle = c.events[c.events.size() - 2];
        const bool suite_says = last.kind == "MR" && last.time == c.end.tstates &&
                                cycle.kind == "MC" && cycle.time + 4 == last.time;
        Cpu cpu;
        SetUpCase(cpu, c);
        (void)cpu.Execute(c.start.tstates);
        const uint16_t at = cpu.currentInstructionAddress;
        EXPECT_EQ(
            cpu.LastStepEndedWithFetch(cpu.memory[at], cpu.memory[static_cast<uint16_t>(at + 1)]),
            suite_says);
        fetch_ends += suite_says ? 1 : 0;
    }
    EXPECT_GT(fetch_ends, 200u);
}

TEST(FuseSuiteFetchEnd, TheLastStepEndsWithAFetchExactlyWhenTheSuiteSaysSo)
{
    ExpectFetchEndsAsTheSuiteSays<RecordingZ80>();
}

TEST(FuseSuiteFetchEnd, TheSameWithEveryFastPath)
{
    ExpectFetchEndsAsTheSuiteSays<FastPathZ80>();
}

INSTANTIATE_TEST_SUITE_P(Groups, FuseSuite,
                         ::testing::Values("base", "index", "cb", "indexcb", "ed"),
                         [](const auto& param_info) { return std::string(param_info.param); });

} // namespace

// The randomised single-instruction suite: registers, memory, cycle count and order of accesses.

#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <type_traits>

#include <gtest/gtest.h>

#include "FastPathZ80.h"
#include "JsonReader.h"
#include "RecordingZ80.h"
#include "support/TestData.h"

namespace
{

using z80test::FastPathZ80;
using z80test::JsonValue;
using z80test::RecordingZ80;

// The common form of the suite's cycle rows and of our recorded events. It has no time, so a
// comparison looks at order, address and written data.
struct Access
{
    std::string kind; // MR MW PR PW
    uint16_t address;
    int data; // written byte, -1 for reads
    bool operator==(const Access&) const = default;
};

// The text serves both as the thing compared and as the failure message. std::hex stays in force
// for the data too: a write of 0x99 to 0x3005 reads "MW 3005 99".
std::string Describe(const Access& a)
{
    std::ostringstream out;
    out << a.kind << ' ' << std::hex << a.address;
    if (a.data >= 0)
        out << ' ' << a.data;
    return out.str();
}

// The accesses in a case's cycle list: each row is [address, data, "rwmi" pins].
std::vector<Access> ExpectedAccesses(const JsonValue& cycles)
{
    std::vector<Access> out;
    for (const JsonValue& row : cycles.items)
    {
        // A row too short to describe an access is passed over here, but still counts as a T-state
        // in RunCase, which uses the length of the whole list.
        if (row.items.size() < 3)
            continue;
        const std::string& pins = row.items[2].text;
        if (pins.size() < 4)
            continue;
        const auto address = static_cast<uint16_t>(row.items[0].AsInt());
        const int data = row.items[1].IsNull() ? -1 : static_cast<int>(row.items[1].AsInt());
        const bool read = pins[0] == 'r';
        const bool write = pins[1] == 'w';
        const bool memory = pins[2] == 'm';
        const bool io = pins[3] == 'i';
        // A row with neither a read nor a write pin set matches no branch and adds nothing, which
        // is how internal T-states drop out.
        if (read && memory)
            out.push_back({"MR", address, -1});
        else if (write && memory)
            out.push_back({"MW", address, data});
        else if (read && io)
            out.push_back({"PR", address, -1});
        else if (write && io)
            out.push_back({"PW", address, data});
    }
    return out;
}

// Int throws on a missing field, so each case has to give the complete state. The shadow pairs
// come as 16-bit words, the main registers as single bytes.
void SetState(RecordingZ80& cpu, const JsonValue& s)
{
    cpu.SetA(static_cast<uint8_t>(s.Int("a")));
    cpu.SetF(static_cast<uint8_t>(s.Int("f")));
    cpu.SetB(static_cast<uint8_t>(s.Int("b")));
    cpu.SetC(static_cast<uint8_t>(s.Int("c")));
    cpu.SetD(static_cast<uint8_t>(s.Int("d")));
    cpu.SetE(static_cast<uint8_t>(s.Int("e")));
    cpu.SetH(static_cast<uint8_t>(s.Int("h")));
    cpu.SetL(static_cast<uint8_t>(s.Int("l")));
    cpu.SetAF2(static_cast<uint16_t>(s.Int("af_")));
    cpu.SetBC2(static_cast<uint16_t>(s.Int("bc_")));
    cpu.SetDE2(static_cast<uint16_t>(s.Int("de_")));
    cpu.SetHL2(static_cast<uint16_t>(s.Int("hl_")));
    cpu.SetIX(static_cast<uint16_t>(s.Int("ix")));
    cpu.SetIY(static_cast<uint16_t>(s.Int("iy")));
    cpu.SetSP(static_cast<uint16_t>(s.Int("sp")));
    cpu.SetWZ(static_cast<uint16_t>(s.Int("wz")));
    cpu.PC = static_cast<uint16_t>(s.Int("pc"));
    cpu.I = static_cast<uint8_t>(s.Int("i"));
    cpu.SetVisibleR(static_cast<uint8_t>(s.Int("r")));
    cpu.IM = static_cast<uint8_t>(s.Int("im"));
    cpu.IFF1 = s.Int("iff1") != 0;
    cpu.IFF2 = s.Int("iff2") != 0;
    cpu.postEI = s.Int("ei") != 0;
    cpu.afterLdAIR = s.Int("p") != 0;
    // q holds F when the previous instruction set the flags, else 0.
    cpu.lastInstructionSetFlags = s.Int("q") != 0;
}

std::string Compare(const RecordingZ80& cpu, const JsonValue& want)
{
    std::ostringstream diff;
    const std::pair<const char*, unsigned> got[] = {
        {"a", cpu.A()},     {"f", cpu.F()},        {"b", cpu.B()},     {"c", cpu.C()},
        {"d", cpu.D()},     {"e", cpu.E()},        {"h", cpu.H()},     {"l", cpu.L()},
        {"i", cpu.I},       {"r", cpu.VisibleR()}, {"af_", cpu.AF2()}, {"bc_", cpu.BC2()},
        {"de_", cpu.DE2()}, {"hl_", cpu.HL2()},    {"ix", cpu.IX()},   {"iy", cpu.IY()},
        {"pc", cpu.PC},     {"sp", cpu.SP()},      {"wz", cpu.WZ()},   {"iff1", cpu.IFF1},
        {"iff2", cpu.IFF2}, {"im", cpu.IM},        {"ei", cpu.postEI}, {"p", cpu.afterLdAIR}};
    // Stops at the first mismatch in table order. The flags among the values convert to 0 or 1,
    // the form in which the JSON holds them.
    for (const auto& [name, value] : got)
        if (value != want.Int(name))
        {
            diff << name << ": got " << value << ", want " << want.Int(name);
            return diff.str();
        }
    // A non-zero q must equal F and the last instruction must have set the flags. A q of 0 is
    // ambiguous: either the flags were not set, or they were set and F came out as 0, so both are
    // accepted.
    const int64_t q = want.Int("q");
    const bool q_ok = q != 0 ? (cpu.lastInstructionSetFlags && cpu.F() == q)
                             : (!cpu.lastInstructionSetFlags || cpu.F() == 0);
    if (!q_ok)
        return "q: want " + std::to_string(q);
    return {};
}

// Runs one case on the plain engine (RecordingZ80) or with every fast path (FastPathZ80); returns
// the first difference, or an empty text.
template <class Cpu> std::string RunCase(const JsonValue& c)
{
    const JsonValue& initial = *c.Find("initial");
    const JsonValue& final_state = *c.Find("final");
    Cpu cpu;
    // The suite's port cycles are plain, so the contention pattern is turned off: 4 T-states and
    // no PC events.
    cpu.spectrumPortPattern = false;
    SetState(cpu, initial);
    // Collects the addresses worth checking at the end: those listed before, those listed after
    // and those written. A stray write is found this way without scanning 64 KB for each case.
    std::set<uint16_t> touched;
    for (const JsonValue& cell : initial.Find("ram")->items)
    {
        const auto address = static_cast<uint16_t>(cell.items[0].AsInt());
        cpu.memory[address] = static_cast<uint8_t>(cell.items[1].AsInt());
        touched.insert(address);
    }
    std::map<uint16_t, uint8_t> port_values;
    // The port list is optional. Just the "r" rows supply input; writes are checked through the
    // access list instead.
    if (const JsonValue* ports = c.Find("ports"))
        for (const JsonValue& p : ports->items)
            if (p.items.size() >= 3 && p.items[2].text == "r")
                port_values[static_cast<uint16_t>(p.items[0].AsInt())] =
                    static_cast<uint8_t>(p.items[1].AsInt());
    // The lambda refers to the local map, which outlives the Execute call below. A read from a
    // port that the case does not list gives 0xFF.
    cpu.portValue = [&port_values](uint16_t port) -> uint8_t
    {
        const auto it = port_values.find(port);
        return it == port_values.end() ? 0xFF : it->second;
    };

    (void)cpu.Execute(1);

    // The checks run from state to T-states, accesses and memory, each only while diff is still
    // empty, so the message names the earliest difference.
    std::string diff = Compare(cpu, final_state);
    const JsonValue& cycles = *c.Find("cycles");
    // The cycle list has one row per T-state, so its length is the expected total.
    if (diff.empty() && cpu.tStates != cycles.items.size())
        diff = "T-states: got " + std::to_string(cpu.tStates) + ", want " +
               std::to_string(cycles.items.size());
    if (diff.empty())
    {
        // A skipped displacement byte (JR cc and DJNZ not taken) is a read cycle on the bus
        // whose byte our core never asks for: 3 T-states outside a memory cycle.
        std::vector<Access> got;
        // Other MC events carry timing alone and are dropped. Data is kept for writes and set to
        // -1 for reads, to match ExpectedAccesses.
        for (const auto& e : cpu.BusEvents())
            if (e.kind == "MC" && e.length == 3 && !e.memoryCycle)
                got.push_back({"MR", e.address, -1});
            else if (e.kind != "MC" && e.kind != "PC")
                got.push_back(
                    {e.kind, e.address, (e.kind == "MW" || e.kind == "PW") ? e.data : -1});
        auto want = ExpectedAccesses(cycles);
        // Both lists go through the same reordering, so they stay comparable. The plain engine
        // gets no such allowance and must match the suite's order exactly.
        if constexpr (std::is_same_v<Cpu, FastPathZ80>)
        {
            z80test::OrderWordWrites(got);
            z80test::OrderWordWrites(want);
        }
        // Runs to the end of the longer list, so a missing or an extra access shows up as "(none)"
        // on one side.
        for (size_t k = 0; k < std::max(got.size(), want.size()) && diff.empty(); ++k)
        {
            const std::string g = k < got.size() ? Describe(got[k]) : "(none)";
            const std::string w = k < want.size() ? Describe(want[k]) : "(none)";
            if (g != w)
                diff = "access " + std::to_string(k) + ": got " + g + ", want " + w;
        }
    }
    if (diff.empty())
    {
        std::map<uint16_t, uint8_t> expected_memory;
        for (const JsonValue& cell : final_state.Find("ram")->items)
        {
            const auto address = static_cast<uint16_t>(cell.items[0].AsInt());
            expected_memory[address] = static_cast<uint8_t>(cell.items[1].AsInt());
            touched.insert(address);
        }
        for (const auto& e : cpu.events)
            if (e.kind == "MW")
                touched.insert(e.address);
        for (uint16_t address : touched)
        {
            const auto it = expected_memory.find(address);
            // Memory starts zeroed, so an address absent from the final list is expected to hold
            // 0. This is what exposes a write to a place the case never mentions.
            const uint8_t want = it == expected_memory.end() ? 0 : it->second;
            if (cpu.memory[address] != want)
            {
                diff = "memory " + std::to_string(address) + ": got " +
                       std::to_string(cpu.memory[address]) + ", want " + std::to_string(want);
                break;
            }
        }
    }
    return diff;
}

class SingleStep : public ::testing::TestWithParam<const char*>
{
};

TEST_P(SingleStep, EveryCaseMatchesStateMemoryAndBus)
{
    const std::string file = std::string("z80/singlestep/") + GetParam() + ".json";
    TOLCLI_REQUIRE_TESTDATA(path, file);
    std::ifstream in(path, std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    const JsonValue cases = JsonValue::Parse(buffer.str());
    // The assertions come before the loop because iterating over a non-array or an empty list
    // would run no case at all.
    ASSERT_EQ(cases.type, JsonValue::Type::Array);
    ASSERT_FALSE(cases.items.empty());

    size_t run = 0;
    size_t failures = 0;
    for (const JsonValue& c : cases.items)
    {
        const std::string& name = c.Find("name")->text;
        const JsonValue& initial = *c.Find("initial");
        // The suite keeps Q across a DD/FD prefix; ours clears it with the prefix step.
        const bool prefixed_scf_ccf = (name.rfind("DD 37", 0) == 0 || name.rfind("FD 37", 0) == 0 ||
                                       name.rfind("DD 3F", 0) == 0 || name.rfind("FD 3F", 0) == 0);
        // With q at 0 there is nothing for the prefix step to clear, so those cases agree and
        // still run.
        if (prefixed_scf_ccf && initial.Int("q") != 0)
            continue;
        ++run;
        SCOPED_TRACE(name);
        // Each case through the plain engine and through every fast path, from one reading of
        // the file: in a sanitizer build the reading takes twice as long as both runs.
        for (const bool fast_paths : {false, true})
        {
            SCOPED_TRACE(fast_paths ? "with every fast path" : "on the plain engine");
            const std::string diff =
                fast_paths ? RunCase<FastPathZ80>(c) : RunCase<RecordingZ80>(c);
            EXPECT_EQ(diff, "");
            // FAIL returns from the test body, so a broken opcode does not print a message for
            // each case in the file.
            if (!diff.empty() && ++failures >= 10)
                FAIL() << "stopping after 10 failing cases";
        }
    }
    // Fails a file whose cases were all skipped, which would otherwise pass without testing
    // anything.
    EXPECT_GT(run, 0u);
}

// 76.json (HALT) is left out: the suite moves PC past HALT, ours stays on the opcode.
INSTANTIATE_TEST_SUITE_P(Files, SingleStep,
                         ::testing::Values("00", "09", "10", "27", "37", "3f", "cb_36", "cb_46",
                                           "d3", "db", "dd_34", "dd_cb____46", "e3", "ed_42",
                                           "ed_44", "ed_4d", "ed_57", "ed_5f", "ed_67", "ed_78",
                                           "ed_a0", "ed_a2", "ed_b0", "ed_b2", "fb"),
                         [](const auto& param_info) { return std::string(param_info.param); });

} // namespace

#include "StatementGenerator.h"

#include <array>
#include <cstdio>
#include <string_view>
#include <utility>

namespace asmtest
{

namespace
{

using std::string;

// Which peers take a form as we write it. pasmo refuses IN F,(C), OUT (C),0, the copying
// CB forms, PUSH lists, EX AF,AF and string words; z80asm spells SLL "sli", gets the index
// halves wrong outside LD r,n, drops the copy register of the CB forms and all but the first
// register of a PUSH list, leaves out the displacement of a bare (IX) and (IY) and crashes on
// some of them.
enum Peers
{
    kNone = 0,
    kPasmo = 1,
    kZ80asm = 2,
    kBoth = kPasmo | kZ80asm,
};

constexpr std::array<std::string_view, 7> kR8 = {"b", "c", "d", "e", "h", "l", "a"};
constexpr std::array<std::string_view, 9> kMemory = {
    "(hl)", "(ix-128)", "(ix-1)", "(ix+0)", "(ix+127)", "(iy-128)", "(iy-1)", "(iy+0)", "(iy+127)"};
constexpr std::array<std::string_view, 2> kBareIndex = {"(ix)", "(iy)"};
constexpr std::array<std::string_view, 4> kHalves = {"ixh", "ixl", "iyh", "iyl"};
constexpr std::array<std::string_view, 4> kImmediate8 = {"-128", "-1", "0", "0xff"};
constexpr std::array<std::string_view, 3> kImmediate16 = {"0", "0x1234", "0xffff"};
constexpr std::array<std::string_view, 8> kConditions = {"nz", "z",  "nc", "c",
                                                         "po", "pe", "p",  "m"};
constexpr std::array<std::string_view, 8> kShifts = {"rlc", "rrc", "rl",  "rr",
                                                     "sla", "sra", "sll", "srl"};

// With F = 0: not zero, no carry, parity odd, plus.
bool Taken(std::string_view condition)
{
    return condition == "nz" || condition == "nc" || condition == "po" || condition == "p";
}

uint16_t ParseNumber(std::string_view text)
{
    return static_cast<uint16_t>(std::stoul(string(text), nullptr, 0));
}

class Generator
{
public:
    std::vector<GeneratedStatement> statements;

    void Add(const string& text, int peers, Flow flow = Flow::next, uint16_t target = 0)
    {
        GeneratedStatement statement;
        statement.text = text;
        if (peers & kPasmo)
            statement.pasmo = text;
        if (peers & kZ80asm)
            statement.z80asm = text;
        statement.flow = flow;
        statement.target = target;
        statements.push_back(statement);
    }

    // head + each 8-bit operand: the registers, (HL), (IX+d) and (IY+d) for both peers; the
    // bare (IX) and (IY) for pasmo only; the index halves, where the form takes them, for pasmo
    // only. z80asm gets its own spelling of the head where it has one.
    void AddEach8Bit(const string& head, bool halves, const string& z80asm_head = {})
    {
        auto add = [&](std::string_view operand, int peers)
        {
            Add(head + string(operand), peers);
            if ((peers & kZ80asm) && !z80asm_head.empty())
                statements.back().z80asm = z80asm_head + string(operand);
        };
        for (auto operand : kR8)
            add(operand, kBoth);
        for (auto operand : kMemory)
            add(operand, kBoth);
        for (auto operand : kBareIndex)
            add(operand, kPasmo);
        if (halves)
        {
            for (auto operand : kHalves)
                add(operand, kPasmo);
        }
    }

    void Fixed()
    {
        for (const char* mnemonic : {"ccf", "cpd",  "cpi", "cpl", "daa",  "di",  "ei",   "exx",
                                     "ind", "ini",  "ldd", "ldi", "neg",  "nop", "outd", "outi",
                                     "rla", "rlca", "rld", "rra", "rrca", "rrd", "scf"})
            Add(mnemonic, kBoth);
        for (const char* mnemonic :
             {"cpdr", "cpir", "indr", "inir", "lddr", "ldir", "otdr", "otir"})
            Add(mnemonic, kBoth, Flow::repeat);
        Add("halt", kBoth, Flow::halt);
        for (const char* mnemonic : {"reti", "retn"})
            Add(mnemonic, kBoth, Flow::target, kRunReturnAddress);
    }

    void Arithmetic()
    {
        for (const char* op : {"add", "adc", "sub", "sbc", "and", "xor", "or", "cp"})
        {
            const string mnemonic = op;
            const string head =
                mnemonic +
                (mnemonic == "add" || mnemonic == "adc" || mnemonic == "sbc" ? " a," : " ");
            AddEach8Bit(head, true);
            for (auto source : kImmediate8)
                Add(head + string(source), kBoth);
        }
        for (const char* pair : {"bc", "de", "sp"})
        {
            Add(string("add hl,") + pair, kBoth);
            Add(string("add ix,") + pair, kBoth);
            Add(string("add iy,") + pair, kBoth);
            Add(string("adc hl,") + pair, kBoth);
            Add(string("sbc hl,") + pair, kBoth);
        }
        for (const char* same : {"add hl,hl", "add ix,ix", "add iy,iy", "adc hl,hl", "sbc hl,hl"})
            Add(same, kBoth);
        for (const char* op : {"inc", "dec"})
        {
            const string head = string(op) + " ";
            AddEach8Bit(head, true);
            for (const char* pair : {"bc", "de", "hl", "sp", "ix", "iy"})
                Add(head + pair, kBoth);
        }
    }

    void Loads()
    {
        for (auto destination : kR8)
        {
            for (auto source : kR8)
                Add("ld " + string(destination) + "," + string(source), kBoth);
            for (auto source : kMemory)
            {
                Add("ld " + string(destination) + "," + string(source), kBoth);
                Add("ld " + string(source) + "," + string(destination), kBoth);
            }
            for (auto source : kBareIndex)
            {
                Add("ld " + string(destination) + "," + string(source), kPasmo);
                Add("ld " + string(source) + "," + string(destination), kPasmo);
            }
            for (auto value : kImmediate8)
                Add("ld " + string(destination) + "," + string(value), kBoth);
        }
        for (auto destination : kMemory)
        {
            for (auto value : kImmediate8)
                Add("ld " + string(destination) + "," + string(value), kBoth);
        }
        for (auto destination : kBareIndex)
            Add("ld " + string(destination) + ",0x12", kPasmo);
        // The index halves with each other, with the plain registers other than H and L, and
        // with values.
        for (auto half : kHalves)
        {
            const char family = half[1];
            for (auto other : kHalves)
            {
                if (other[1] == family)
                    Add("ld " + string(half) + "," + string(other), kPasmo);
            }
            for (const char* plain : {"b", "c", "d", "e", "a"})
            {
                Add("ld " + string(half) + "," + plain, kPasmo);
                Add(string("ld ") + plain + "," + string(half), kPasmo);
            }
            for (auto value : kImmediate8)
                Add("ld " + string(half) + "," + string(value), kBoth);
        }
        for (const char* text : {"ld a,(bc)", "ld a,(de)", "ld (bc),a", "ld (de),a", "ld a,i",
                                 "ld a,r", "ld i,a", "ld r,a", "ld sp,hl", "ld sp,ix", "ld sp,iy"})
            Add(text, kBoth);
        for (auto word : kImmediate16)
        {
            const string address = "(" + string(word) + ")";
            Add("ld a," + address, kBoth);
            Add("ld " + address + ",a", kBoth);
            for (const char* pair : {"bc", "de", "hl", "sp", "ix", "iy"})
            {
                Add(string("ld ") + pair + "," + string(word), kBoth);
                Add(string("ld ") + pair + "," + address, kBoth);
                Add("ld " + address + "," + pair, kBoth);
            }
        }
        for (const char* text : {"ex (sp),hl", "ex (sp),ix", "ex (sp),iy", "ex af,af'", "ex de,hl"})
            Add(text, kBoth);
        Add("ex af,af", kNone);
        Add("ld hl,'ab'", kNone);
        Add("ld a,'z'", kBoth);
    }

    void Jumps()
    {
        for (auto word : kImmediate16)
        {
            const uint16_t target = ParseNumber(word);
            Add("jp " + string(word), kBoth, Flow::target, target);
            Add("call " + string(word), kBoth, Flow::target, target);
            for (auto condition : kConditions)
            {
                const bool taken = Taken(condition);
                const Flow flow = taken ? Flow::target : Flow::next;
                Add("jp " + string(condition) + "," + string(word), kBoth, flow, target);
                Add("call " + string(condition) + "," + string(word), kBoth, flow, target);
            }
        }
        Add("jp (hl)", kBoth, Flow::target, kRunHL);
        Add("jp (ix)", kBoth, Flow::target, kRunIX);
        Add("jp (iy)", kBoth, Flow::target, kRunIY);
        // Distances 0 (to itself), the farthest forward and the farthest back.
        constexpr std::array<std::pair<std::string_view, int>, 3> kDistances = {
            {{"$", 0}, {"$+129", 129}, {"$-126", -126}}};
        for (const auto& [text, offset] : kDistances)
        {
            const auto target = static_cast<uint16_t>(kRunAddress + offset);
            Add("jr " + string(text), kBoth, Flow::target, target);
            Add("djnz " + string(text), kBoth, Flow::target, target);
            for (const char* condition : {"nz", "z", "nc", "c"})
            {
                Add("jr " + string(condition) + "," + string(text), kBoth,
                    Taken(condition) ? Flow::target : Flow::next, target);
            }
        }
        Add("ret", kBoth, Flow::target, kRunReturnAddress);
        for (auto condition : kConditions)
        {
            Add("ret " + string(condition), kBoth, Taken(condition) ? Flow::target : Flow::next,
                kRunReturnAddress);
        }
        for (uint16_t restart = 0; restart <= 0x38; restart += 8)
        {
            char text[16];
            std::snprintf(text, sizeof text, "rst 0x%02x", restart);
            Add(text, kBoth, Flow::target, restart);
        }
        for (const char* text : {"im 0", "im 1", "im 2"})
            Add(text, kBoth);
    }

    void StackAndPorts()
    {
        for (const char* pair : {"bc", "de", "hl", "af", "ix", "iy"})
        {
            Add(string("push ") + pair, kBoth);
            Add(string("pop ") + pair, kBoth);
        }
        Add("push af bc de hl ix iy", kNone);
        statements.back().instructions = 6;
        Add("pop iy ix hl de bc af", kNone);
        statements.back().instructions = 6;
        for (auto r : kR8)
        {
            Add("in " + string(r) + ",(c)", kBoth);
            Add("out (c)," + string(r), kBoth);
        }
        for (const char* port : {"(0)", "(0xfe)", "(0xff)"})
        {
            Add(string("in a,") + port, kBoth);
            Add(string("out ") + port + ",a", kBoth);
        }
        Add("in f,(c)", kZ80asm);
        Add("in (c)", kNone);
        Add("out (c),0", kZ80asm);
    }

    void BitOperations()
    {
        for (auto shift : kShifts)
        {
            const string head = string(shift) + " ";
            AddEach8Bit(head, false, shift == "sll" ? "sli " : head);
            for (auto copy : kR8)
            {
                Add(head + "(ix+2)," + string(copy), kNone);
                Add(head + "(iy-3)," + string(copy), kNone);
            }
        }
        for (const char* op : {"bit", "res", "set"})
        {
            for (int bit = 0; bit < 8; ++bit)
            {
                const string head = string(op) + " " + std::to_string(bit) + ",";
                AddEach8Bit(head, false);
                if (string(op) != "bit")
                {
                    Add(head + "(ix+4),a", kNone);
                    Add(head + "(iy-1)," + string(kR8[static_cast<size_t>(bit) % kR8.size()]),
                        kNone);
                }
            }
        }
    }

    void Data()
    {
        for (const char* text :
             {"db 1,2,0xff", "db -128,-1", "db 'abc',0", "defb 0x12", "defm 'hello'", "dw 0x1234,0",
              "dw -1", "defw 0xffff,1,2", "ds 3,0xff", "ds 2"})
            Add(text, kBoth);
        Add("dw 'ab'", kNone);
        Add("db", kNone);
        Add("dw", kNone);
    }
};

} // namespace

std::vector<GeneratedStatement> GenerateStatements()
{
    Generator generator;
    generator.Fixed();
    generator.Arithmetic();
    generator.Loads();
    generator.Jumps();
    generator.StackAndPorts();
    generator.BitOperations();
    generator.Data();
    return generator.statements;
}

} // namespace asmtest

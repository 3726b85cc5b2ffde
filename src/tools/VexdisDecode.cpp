// Instruction decoding of the Vexdis engine: the Z80's unprefixed, CB, ED and DD/FD pages, the
// Z180's ED additions and the Game Boy processor's replacements.
//
// The unprefixed and ED pages are tables of forms: the mnemonic, a space and the operands
// separated by ",". Lower-case operands are written as they stand; upper-case ones are tokens:
//
//   N     byte immediate                      T     the restart address of rst
//   S     signed byte, "-" and its magnitude  R     relative target (marked as a label)
//   NN    16-bit immediate (direct address)   JJ    jump or call target (marked as a label)
//   WW    16-bit immediate, not an address    (NN)  memory through an address (indirect)
//   (MM)  the same, written as a plain number (never a label)
//   (PI)  input port of in a,(n)              (PO)  output port of out (n),a
//   (N)   a port or address byte without a reference
//   (FN)  ($ff00+n), an indirect address      (FC)  ($ff00+c)
//   HL    hl, or ix / iy after DD / FD        [HL]  (hl) of jp, or (ix) / (iy)
//   (HL)  (hl), or (ix+d) / (iy+d): the displacement is fetched where the operand appears
//   H, L  h and l, or the index register's halves, unless another operand is (HL)
//
// So the prefix rules follow from the forms: an opcode without any of the last four tokens is
// written as without its prefix, which is consumed silently.

#include <cstdint>
#include <cstring>

#include "tools/Vexdis.h"

namespace
{

// The values index kNoteTexts, so both lists must keep the same order. DecodeForm tests for NoNote
// before it looks a text up.
enum Note : uint8_t
{
    NoNote = 0,
    Undocumented = 1,
    Z180Instruction = 2,
};

// The entry for NoNote only holds the place that keeps the other texts at their enum values;
// DecodeForm appends no comment for it.
constexpr const char* kNoteTexts[] = {"", "Undocumented", "Z180 instruction"};
// Goes on the data line written for three index prefixes in a row.
constexpr const char* kUnknownOpcode = "Unknown opcode";
// Goes on the data line written for an ED opcode that none of the tables in force gives a form
// for.
constexpr const char* kEightTStateNOP = "Undocumented 8 T-State NOP";

// An entry of the ED page and of the other processors' tables.
struct Form
{
    // Null where the opcode is not an instruction. DecodeED tests this before it calls DecodeForm,
    // which needs a real string.
    const char* text;
    uint8_t note;
};

// An entry of a sparse table, found by searching for its opcode rather than by position, so the
// order of entries is free as long as no opcode appears twice.
struct OpcodeForm
{
    // The byte after ED in kZ180ED, but the first byte of the instruction in kZ80GB.
    uint8_t opcode;
    const char* text;
    uint8_t note;
};

// clang-format off
constexpr const char* kRegisters[8] = {"b", "c", "d", "e", "h", "l", "(hl)", "a"};
// Indexed by bits 3 to 5 of a CB opcode below 0x40. DecodeCB puts "swap" in place of entry 6 for
// the Game Boy processor.
constexpr const char* kRotates[8]   = {"rlc", "rrc", "rl", "rr", "sla", "sra", "sll", "srl"};
// Bit numbers are appended as plain text, so they do not take the number base, prefix and suffix
// of the context.
constexpr const char* kBitNumbers[8] = {"0", "1", "2", "3", "4", "5", "6", "7"};
// Mnemonics that set the context's branch flag. Only the mnemonic is compared, so the conditional
// forms such as "ret nz" count too, while call and rst do not.
constexpr const char* kBranchMnemonics[] = {"jr", "djnz", "jp", "ret", "retn", "reti"};

// The unprefixed page; the four prefixes are decoded before it is looked at.
constexpr const char* kUnprefixed[256] = {
    // 00
    "nop",        "ld bc,NN",   "ld (bc),a",  "inc bc",     "inc b",      "dec b",      "ld b,N",     "rlca",
    "ex af,af'",  "add HL,bc",  "ld a,(bc)",  "dec bc",     "inc c",      "dec c",      "ld c,N",     "rrca",
    // 10
    "djnz R",     "ld de,NN",   "ld (de),a",  "inc de",     "inc d",      "dec d",      "ld d,N",     "rla",
    "jr R",       "add HL,de",  "ld a,(de)",  "dec de",     "inc e",      "dec e",      "ld e,N",     "rra",
    // 20
    "jr nz,R",    "ld HL,NN",   "ld (NN),HL", "inc HL",     "inc H",      "dec H",      "ld H,N",     "daa",
    "jr z,R",     "add HL,HL",  "ld HL,(NN)", "dec HL",     "inc L",      "dec L",      "ld L,N",     "cpl",
    // 30
    "jr nc,R",    "ld sp,NN",   "ld (NN),a",  "inc sp",     "inc (HL)",   "dec (HL)",   "ld (HL),N",  "scf",
    "jr c,R",     "add HL,sp",  "ld a,(NN)",  "dec sp",     "inc a",      "dec a",      "ld a,N",     "ccf",
    // 40
    "ld b,b",     "ld b,c",     "ld b,d",     "ld b,e",     "ld b,H",     "ld b,L",     "ld b,(HL)",  "ld b,a",
    "ld c,b",     "ld c,c",     "ld c,d",     "ld c,e",     "ld c,H",     "ld c,L",     "ld c,(HL)",  "ld c,a",
    // 50
    "ld d,b",     "ld d,c",     "ld d,d",     "ld d,e",     "ld d,H",     "ld d,L",     "ld d,(HL)",  "ld d,a",
    "ld e,b",     "ld e,c",     "ld e,d",     "ld e,e",     "ld e,H",     "ld e,L",     "ld e,(HL)",  "ld e,a",
    // 60
    "ld H,b",     "ld H,c",     "ld H,d",     "ld H,e",     "ld H,H",     "ld H,L",     "ld H,(HL)",  "ld H,a",
    "ld L,b",     "ld L,c",     "ld L,d",     "ld L,e",     "ld L,H",     "ld L,L",     "ld L,(HL)",  "ld L,a",
    // 70
    "ld (HL),b",  "ld (HL),c",  "ld (HL),d",  "ld (HL),e",  "ld (HL),H",  "ld (HL),L",  "halt",       "ld (HL),a",
    "ld a,b",     "ld a,c",     "ld a,d",     "ld a,e",     "ld a,H",     "ld a,L",     "ld a,(HL)",  "ld a,a",
    // 80
    "add a,b",    "add a,c",    "add a,d",    "add a,e",    "add a,H",    "add a,L",    "add a,(HL)", "add a,a",
    "adc a,b",    "adc a,c",    "adc a,d",    "adc a,e",    "adc a,H",    "adc a,L",    "adc a,(HL)", "adc a,a",
    // 90
    "sub b",      "sub c",      "sub d",      "sub e",      "sub H",      "sub L",      "sub (HL)",   "sub a",
    "sbc a,b",    "sbc a,c",    "sbc a,d",    "sbc a,e",    "sbc a,H",    "sbc a,L",    "sbc a,(HL)", "sbc a,a",
    // A0
    "and b",      "and c",      "and d",      "and e",      "and H",      "and L",      "and (HL)",   "and a",
    "xor b",      "xor c",      "xor d",      "xor e",      "xor H",      "xor L",      "xor (HL)",   "xor a",
    // B0
    "or b",       "or c",       "or d",       "or e",       "or H",       "or L",       "or (HL)",    "or a",
    "cp b",       "cp c",       "cp d",       "cp e",       "cp H",       "cp L",       "cp (HL)",    "cp a",
    // C0
    "ret nz",     "pop bc",     "jp nz,JJ",   "jp JJ",      "call nz,JJ", "push bc",    "add a,N",    "rst T",
    "ret z",      "ret",        "jp z,JJ",    nullptr,      "call z,JJ",  "call JJ",    "adc a,N",    "rst T",
    // D0
    "ret nc",     "pop de",     "jp nc,JJ",   "out (PO),a", "call nc,JJ", "push de",    "sub N",      "rst T",
    "ret c",      "exx",        "jp c,JJ",    "in a,(PI)",  "call c,JJ",  nullptr,      "sbc a,N",    "rst T",
    // E0
    "ret po",     "pop HL",     "jp po,JJ",   "ex (sp),HL", "call po,JJ", "push HL",    "and N",      "rst T",
    "ret pe",     "jp [HL]",    "jp pe,JJ",   "ex de,hl",   "call pe,JJ", nullptr,      "xor N",      "rst T",
    // F0
    "ret p",      "pop af",     "jp p,JJ",    "di",         "call p,JJ",  "push af",    "or N",       "rst T",
    "ret m",      "ld sp,HL",   "jp m,JJ",    "ei",         "call m,JJ",  nullptr,      "cp N",       "rst T",
};

// ED 40 to 7F; a null text is not an instruction.
constexpr Form kED40[64] = {
    // 40
    {"in b,(c)", NoNote},   {"out (c),b", NoNote},  {"sbc hl,bc", NoNote},  {"ld (MM),bc", NoNote},
    {"neg", NoNote},        {"retn", NoNote},       {"im 0", NoNote},       {"ld i,a", NoNote},
    {"in c,(c)", NoNote},   {"out (c),c", NoNote},  {"adc hl,bc", NoNote},  {"ld bc,(MM)", NoNote},
    {nullptr, NoNote},      {"reti", NoNote},       {"im 0", Undocumented}, {"ld r,a", NoNote},
    // 50
    {"in d,(c)", NoNote},   {"out (c),d", NoNote},  {"sbc hl,de", NoNote},  {"ld (MM),de", NoNote},
    {"neg", Undocumented},  {"ret", Undocumented},  {"im 1", NoNote},       {"ld a,i", NoNote},
    {"in e,(c)", NoNote},   {"out (c),e", NoNote},  {"adc hl,de", NoNote},  {"ld de,(MM)", NoNote},
    {nullptr, NoNote},      {"ret", Undocumented},  {"im 2", NoNote},       {"ld a,r", NoNote},
    // 60
    {"in h,(c)", NoNote},   {"out (c),h", NoNote},  {"sbc hl,hl", NoNote},  {"ld (MM),hl", NoNote},
    {nullptr, NoNote},      {"ret", Undocumented},  {"im 0", Undocumented}, {"rrd", NoNote},
    {"in l,(c)", NoNote},   {"out (c),l", NoNote},  {"adc hl,hl", NoNote},  {"ld hl,(MM)", NoNote},
    {nullptr, NoNote},      {"ret", Undocumented},  {"im 0", Undocumented}, {"rld", NoNote},
    // 70
    {"in f,(c)", NoNote},   {"out (c),0", NoNote},  {"sbc hl,sp", NoNote},  {"ld (MM),sp", NoNote},
    {nullptr, NoNote},      {"ret", Undocumented},  {"im 1", Undocumented}, {nullptr, NoNote},
    {"in a,(c)", NoNote},   {"out (c),a", NoNote},  {"adc hl,sp", NoNote},  {"ld sp,(MM)", NoNote},
    {nullptr, NoNote},      {"ret", Undocumented},  {"im 2", Undocumented}, {nullptr, NoNote},
};

// ED A0 to BF: the block instructions.
constexpr const char* kEDA0[32] = {
    "ldi",  "cpi",  "ini",  "outi", nullptr, nullptr, nullptr, nullptr,
    "ldd",  "cpd",  "ind",  "outd", nullptr, nullptr, nullptr, nullptr,
    "ldir", "cpir", "inir", "otir", nullptr, nullptr, nullptr, nullptr,
    "lddr", "cpdr", "indr", "otdr", nullptr, nullptr, nullptr, nullptr,
};

// The Z180's additions to the ED page.
constexpr OpcodeForm kZ180ED[] = {
    {0x00, "in0 b,(N)", Z180Instruction},    {0x08, "in0 c,(N)", Z180Instruction},
    {0x10, "in0 d,(N)", Z180Instruction},    {0x18, "in0 e,(N)", Z180Instruction},
    {0x20, "in0 h,(N)", Z180Instruction},    {0x28, "in0 l,(N)", Z180Instruction},
    {0x30, "in0 (hl),(N)", Z180Instruction}, {0x38, "in0 a,(N)", Z180Instruction},
    {0x01, "out0 (N),b", Z180Instruction},   {0x09, "out0 (N),c", Z180Instruction},
    {0x11, "out0 (N),d", Z180Instruction},   {0x19, "out0 (N),e", Z180Instruction},
    {0x21, "out0 (N),h", Z180Instruction},   {0x29, "out0 (N),l", Z180Instruction},
    {0x31, "out0 (N),(hl)", Z180Instruction},{0x39, "out0 (N),a", Z180Instruction},
    {0x04, "tst b", Z180Instruction},        {0x0C, "tst c", Z180Instruction},
    {0x14, "tst d", Z180Instruction},        {0x1C, "tst e", Z180Instruction},
    {0x24, "tst h", Z180Instruction},        {0x2C, "tst l", Z180Instruction},
    {0x34, "tst (hl)", Z180Instruction},     {0x3C, "tst a", Z180Instruction},
    {0x4C, "mlt bc", Z180Instruction},       {0x5C, "mlt de", Z180Instruction},
    {0x6C, "mlt hl", Z180Instruction},       {0x7C, "mlt sp", Z180Instruction},
    {0x64, "tst N", Z180Instruction},        {0x74, "tstio (N)", Z180Instruction},
    {0x76, "slp", Z180Instruction},
    {0x83, "otim", Z180Instruction},         {0x8B, "otdm", Z180Instruction},
    {0x93, "otimr", Z180Instruction},        {0x9B, "otdmr", Z180Instruction},
};

// The Game Boy processor's replacements of the unprefixed page (it has no DD, ED or FD page).
constexpr OpcodeForm kZ80GB[] = {
    {0x08, "ld (MM),sp", NoNote},  {0x10, "stop", NoNote},
    {0x22, "ld (hli),a", NoNote},  {0x2A, "ld a,(hli)", NoNote},
    {0x32, "ld (hld),a", NoNote},  {0x3A, "ld a,(hld)", NoNote},
    {0xD9, "reti", NoNote},
    {0xE0, "ld (FN),a", NoNote},   {0xF0, "ld a,(FN)", NoNote},
    {0xE2, "ld (FC),a", NoNote},   {0xE8, "add sp,WW", NoNote},
    {0xEA, "ld (MM),a", NoNote},   {0xFA, "ld a,(MM)", NoNote},
    {0xF8, "ldhl sp,S", NoNote},
    {0xD3, "nop", Undocumented},   {0xDB, "nop", Undocumented},
    {0xE3, "nop", Undocumented},   {0xE4, "nop", Undocumented},
    {0xEB, "nop", Undocumented},   {0xEC, "nop", Undocumented},
    {0xF2, "nop", Undocumented},   {0xF4, "nop", Undocumented},
    {0xFC, "nop", Undocumented},   {0xDD, "nop", Undocumented},
    {0xED, "nop", Undocumented},   {0xFD, "nop", Undocumented},
};
// clang-format on

const OpcodeForm* FindForm(const OpcodeForm* table, size_t count, uint8_t opcode)
{
    // The first match wins, so a second entry for the same opcode would never be reached.
    for (size_t i = 0; i < count; ++i)
        if (table[i].opcode == opcode)
            return &table[i];
    // Null tells the caller to go on to the tables shared by the processors.
    return nullptr;
}

// Takes the entry count from the array's type, so a table can grow or shrink without a separate
// count to keep in step.
template <size_t N> const OpcodeForm* FindForm(const OpcodeForm (&table)[N], uint8_t opcode)
{
    return FindForm(table, N, opcode);
}

// Gives "ix" for NoIndex as well, so callers must first make sure that an index register is in
// force.
const char* IndexPairName(const VexdisContext* context)
{
    return context->indexRegister == VexdisContext::IndexIY ? "iy" : "ix";
}

// The low byte comes first in memory: the bytes 34 12 give 0x1234. The two fetches stay separate
// statements because C++ does not fix the order of two calls inside one "|" expression, and a swap
// would exchange the halves.
uint16_t FetchWord(VexdisContext* context)
{
    const uint8_t low = Vexdis_FetchByte(context);
    const uint8_t high = Vexdis_FetchByte(context);
    return static_cast<uint16_t>(low | (high << 8));
}

// (ix+d) or (ix-d), the displacement fetched the first time the operand appears.
void AppendIndexedMemory(VexdisContext* context)
{
    // DecodeCB has already read the displacement when it gets here, because on that page it
    // precedes the opcode. Without the flag a second byte would be consumed and the decoding of
    // everything after it would shift.
    if (!context->displacementFetched)
    {
        context->displacement = static_cast<int8_t>(Vexdis_FetchByte(context));
        context->displacementFetched = true;
    }
    // Widened to int so that the lowest value can be negated: 0x80 is -128, whose magnitude 128
    // still fits the unsigned byte written below. The byte 0xFB gives "-" and 5.
    const int displacement = context->displacement;
    Vexdis_AppendText(context, "(");
    Vexdis_AppendText(context, IndexPairName(context));
    Vexdis_AppendText(context, displacement < 0 ? "-" : "+");
    Vexdis_AppendByteNumber(context,
                            static_cast<uint8_t>(displacement < 0 ? -displacement : displacement));
    Vexdis_AppendText(context, ")");
}

// Register code 0-7 of a CB instruction, (hl) becoming the indexed operand after a prefix.
void AppendRegister(VexdisContext* context, unsigned code)
{
    // Only code 6 names memory; the other codes stay plain registers. After an index prefix
    // DecodeCB calls this with code 6 alone, since it handles the other codes itself before.
    if (code == 6 && context->indexRegister != VexdisContext::NoIndex)
        AppendIndexedMemory(context);
    else
        Vexdis_AppendText(context, kRegisters[code]);
}

// The mnemonic points into a form and is not terminated at its length, as in "jr nz,R" with length
// 2. Comparing the lengths first also keeps "ret" and "reti" apart.
bool IsBranch(const char* mnemonic, size_t length)
{
    for (const char* branch : kBranchMnemonics)
        if (std::strlen(branch) == length && std::strncmp(branch, mnemonic, length) == 0)
            return true;
    return false;
}

// An exact, case-sensitive match of a piece of a form. The length test keeps "N" from matching
// "NN", and the case keeps the literal "h" from being taken for the token "H".
bool Equals(const char* text, size_t length, const char* token)
{
    return std::strlen(token) == length && std::strncmp(text, token, length) == 0;
}

// The displacement counts from the address after the instruction, so the byte must be fetched
// before currentAddress is used. For 18 FE at 0x8000 the current address is then 0x8002 and the
// target 0x8002 - 2 = 0x8000.
void AppendRelativeTarget(VexdisContext* context)
{
    const int8_t displacement = static_cast<int8_t>(Vexdis_FetchByte(context));
    // The cast wraps the target within 64 KB: 18 80 at address 0 gives 2 - 128 = -126, which
    // becomes 0xFF82.
    const uint16_t target = static_cast<uint16_t>(context->currentAddress + displacement);
    // Marking and writing are both called in each pass. The callee decides by the pass whether it
    // has an effect, so the decoder runs the same way and consumes the same bytes each time.
    Vexdis_MarkLabel(context, target);
    Vexdis_AppendAddress(context, target);
    if ((context->flags & VexdisContext::RelativeComment) != 0)
    {
        // Vexdis_AppendComment takes a zero-terminated text, so the single sign character needs a
        // string of its own.
        char sign[2] = {displacement < 0 ? '-' : '+', '\0'};
        Vexdis_AppendComment(context, "(");
        Vexdis_AppendComment(context, sign);
        char number[32];
        // The comment shows the distance as encoded, not the distance from the instruction's own
        // start: a byte of 0xFE appears as "-" and 2. Using int lets -128 become 128.
        const int magnitude = displacement < 0 ? -displacement : displacement;
        Vexdis_FormatNumber(context, static_cast<uint32_t>(magnitude), false, number,
                            sizeof(number));
        Vexdis_AppendComment(context, number);
        Vexdis_AppendComment(context, ")");
    }
}

// The reference is recorded whichever way the address is written; plain only rules out a label in
// the text.
void AppendIndirect(VexdisContext* context, uint16_t address, bool plain)
{
    Vexdis_AddReference(context, VexdisContext::IndirectAddress, address);
    Vexdis_AppendText(context, "(");
    if (plain)
        Vexdis_AppendWordNumber(context, address);
    else
        Vexdis_AppendAddress(context, address);
    Vexdis_AppendText(context, ")");
}

// Covers both high-page forms. With a byte, the full address is known and recorded: E0 80 refers
// to 0xFF80. With a register, the address depends on its value at run time, so no reference is
// recorded and low is written as the offset.
void AppendHighPage(VexdisContext* context, const char* low, bool with_byte)
{
    uint8_t offset = 0;
    if (with_byte)
        offset = Vexdis_FetchByte(context);
    Vexdis_AppendText(context, "(");
    // The base is written as a number even when labels are used for operands, since the operand is
    // a sum and not a single address.
    Vexdis_AppendWordNumber(context, 0xFF00);
    Vexdis_AppendText(context, "+");
    if (with_byte)
    {
        Vexdis_AddReference(context, VexdisContext::IndirectAddress,
                            static_cast<uint16_t>(0xFF00 + offset));
        Vexdis_AppendByteNumber(context, offset);
    }
    else
    {
        Vexdis_AppendText(context, low);
    }
    Vexdis_AppendText(context, ")");
}

// One operand of a form; memory_operand tells whether another operand is (HL).
void AppendOperand(VexdisContext* context, const char* token, size_t length, uint8_t opcode,
                   bool memory_operand)
{
    // A chain of exact comparisons picks the token; what matches none of them is written literally
    // at the end. A new token therefore needs its own branch, or its upper-case name would appear
    // in the output.
    const bool indexed = context->indexRegister != VexdisContext::NoIndex;
    if (Equals(token, length, "N"))
    {
        Vexdis_AppendByteNumber(context, Vexdis_FetchByte(context));
    }
    else if (Equals(token, length, "S"))
    {
        // Sign and magnitude are written apart because Vexdis_AppendByteNumber takes an unsigned
        // byte: 0xFE becomes "-" and 2, and 0x80 becomes "-" and 128.
        const int8_t value = static_cast<int8_t>(Vexdis_FetchByte(context));
        if (value < 0)
            Vexdis_AppendText(context, "-");
        Vexdis_AppendByteNumber(context, static_cast<uint8_t>(value < 0 ? -value : value));
    }
    else if (Equals(token, length, "T"))
    {
        // Bits 3 to 5 of the opcode, left in place, are already the restart address: 0xEF & 0x38
        // is 0x28. No byte is fetched.
        Vexdis_AppendByteNumber(context, static_cast<uint8_t>(opcode & 0x38));
    }
    else if (Equals(token, length, "R"))
    {
        AppendRelativeTarget(context);
    }
    else if (Equals(token, length, "NN"))
    {
        const uint16_t value = FetchWord(context);
        // A 16-bit constant loaded into a register pair counts as a direct address, since the
        // opcode does not tell whether the program uses it as one.
        Vexdis_AddReference(context, VexdisContext::DirectAddress, value);
        Vexdis_AppendAddress(context, value);
    }
    else if (Equals(token, length, "WW"))
    {
        Vexdis_AppendAddress(context, FetchWord(context));
    }
    else if (Equals(token, length, "JJ"))
    {
        // The target is marked so that the second label pass can define it. It is not added to the
        // reference lists, which hold ports and the addresses of data operands.
        const uint16_t target = FetchWord(context);
        Vexdis_MarkLabel(context, target);
        Vexdis_AppendAddress(context, target);
    }
    else if (Equals(token, length, "(NN)") || Equals(token, length, "(MM)"))
    {
        // The second character is all that tells the two tokens apart: "M" asks for the plain
        // number, "N" allows a label.
        AppendIndirect(context, FetchWord(context), token[1] == 'M');
    }
    else if (Equals(token, length, "(PI)") || Equals(token, length, "(PO)") ||
             Equals(token, length, "(N)"))
    {
        const uint8_t port = Vexdis_FetchByte(context);
        // The length separates the four-character tokens "(PI)" and "(PO)", which record a
        // reference, from "(N)", which has three characters and records none. In the longer ones
        // the third character gives the direction.
        if (length == 4)
            Vexdis_AddReference(
                context, token[2] == 'I' ? VexdisContext::InputPort : VexdisContext::OutputPort,
                port);
        Vexdis_AppendText(context, "(");
        Vexdis_AppendByteNumber(context, port);
        Vexdis_AppendText(context, ")");
    }
    else if (Equals(token, length, "(FN)") || Equals(token, length, "(FC)"))
    {
        // The third character tells whether an offset byte follows the opcode. For "(FC)" none is
        // fetched, so the instruction stays one byte long.
        AppendHighPage(context, "c", token[2] == 'N');
    }
    else if (Equals(token, length, "HL"))
    {
        Vexdis_AppendText(context, indexed ? IndexPairName(context) : "hl");
    }
    else if (Equals(token, length, "[HL]"))
    {
        // Kept apart from "(HL)" because jp through an index register has no displacement: DD E9
        // is "jp (ix)" in two bytes. Treating it as memory would swallow the first byte of the
        // next instruction.
        Vexdis_AppendText(context, "(");
        Vexdis_AppendText(context, indexed ? IndexPairName(context) : "hl");
        Vexdis_AppendText(context, ")");
    }
    else if (Equals(token, length, "(HL)"))
    {
        // This is the place where the displacement byte is consumed, so the position of "(HL)" in
        // the form must match the byte order. For DD 36 05 07, "ld (HL),N" reads 05 as the
        // displacement and then 07 as the immediate.
        if (indexed)
            AppendIndexedMemory(context);
        else
            Vexdis_AppendText(context, "(hl)");
    }
    else if (Equals(token, length, "H") || Equals(token, length, "L"))
    {
        const char* half = token[0] == 'H' ? "h" : "l";
        // One prefix cannot change both operands. DD 26 gives "ld ixh," and a byte, while DD 66 05
        // loads the real h from (ix+5), because the memory operand has taken the index register.
        if (indexed && !memory_operand)
        {
            Vexdis_AppendText(context, IndexPairName(context));
            Vexdis_AppendText(context, half);
        }
        else
        {
            Vexdis_AppendText(context, half);
        }
    }
    else
    {
        // The token is followed by the rest of the form, not by a zero, so it is copied and
        // terminated before it is appended. This branch writes operands such as "(bc)", "af'" and
        // "nz".
        char literal[VexdisContext::kInstructionLength];
        const size_t n = length < sizeof(literal) - 1 ? length : sizeof(literal) - 1;
        std::memcpy(literal, token, n);
        literal[n] = '\0';
        Vexdis_AppendText(context, literal);
    }
}

// Writes a form: the mnemonic, then each operand, fetching operand bytes in text order.
void DecodeForm(VexdisContext* context, const char* form, uint8_t opcode, uint8_t note)
{
    // A form without operands has no space, and its whole text is then the mnemonic.
    const char* space = std::strchr(form, ' ');
    const size_t mnemonic_length =
        space != nullptr ? static_cast<size_t>(space - form) : std::strlen(form);
    char mnemonic[16];
    // Leaves room for the terminator, so a mnemonic above 15 characters would be cut rather than
    // overrun the buffer.
    const size_t n =
        mnemonic_length < sizeof(mnemonic) - 1 ? mnemonic_length : sizeof(mnemonic) - 1;
    std::memcpy(mnemonic, form, n);
    mnemonic[n] = '\0';
    Vexdis_AppendMnemonic(context, mnemonic);
    // The flag is only set here and not cleared for other mnemonics, so it must be reset between
    // instructions outside the decoder.
    if (IsBranch(form, mnemonic_length))
        context->branch = true;

    if (space != nullptr)
    {
        const char* operands = space + 1;
        // Found before the first operand is written, because in "ld H,(HL)" the token "H" comes
        // first and its text depends on the second operand. A lower-case "(hl)" does not match, so
        // literal forms are not affected.
        const bool memory_operand = std::strstr(operands, "(HL)") != nullptr;
        bool first = true;
        while (*operands != '\0')
        {
            // The operand ends at the next comma or at the end of the form: "(HL),N" is split into
            // lengths 4 and 1. A comma can therefore not be part of an operand.
            const char* comma = std::strchr(operands, ',');
            const size_t length =
                comma != nullptr ? static_cast<size_t>(comma - operands) : std::strlen(operands);
            if (!first)
                Vexdis_AppendText(context, ",");
            AppendOperand(context, operands, length, opcode, memory_operand);
            first = false;
            operands += length;
            // Steps over the separator only when there is one, so the loop stops on the terminator
            // after the last operand.
            if (*operands == ',')
                ++operands;
        }
    }
    if (note != NoNote)
        Vexdis_AppendComment(context, kNoteTexts[note]);
}

// CB page: the displacement of an indexed form comes before the opcode byte.
void DecodeCB(VexdisContext* context)
{
    const bool indexed = context->indexRegister != VexdisContext::NoIndex;
    if (indexed)
    {
        // For DD CB 05 46 the byte 05 is taken here and 46 is the opcode. Setting
        // displacementFetched makes AppendIndexedMemory use the stored value instead of reading
        // again.
        context->displacement = static_cast<int8_t>(Vexdis_FetchByte(context));
        context->displacementFetched = true;
    }
    const uint8_t opcode = Vexdis_FetchByte(context);
    // The opcode splits into operation, bit number or rotate, and register. 0x46 is 01 000 110, so
    // x is 1, y is 0 and z is 6: "bit 0,(hl)".
    const unsigned x = opcode >> 6;
    const unsigned y = (opcode >> 3) & 7;
    const unsigned z = opcode & 7;
    // Entry 0 is null because x of 0 means a rotate or shift; the uses below pick or branch on x
    // first, so it is not passed on.
    static constexpr const char* kBitOperations[4] = {nullptr, "bit", "res", "set"};
    const char* rotate = y == 6 && context->cpuType == VexdisContext::Z80GB ? "swap" : kRotates[y];

    if (indexed && z != 6)
    {
        // The undocumented forms that also copy the result into a register.
        if (x == 1)
        {
            // A bit test produces no result to copy, so the register in z is left out of the text
            // and only the note tells this opcode from the one with z of 6.
            Vexdis_AppendMnemonic(context, "bit");
            Vexdis_AppendText(context, kBitNumbers[y]);
            Vexdis_AppendText(context, ",");
            AppendIndexedMemory(context);
            Vexdis_AppendComment(context, kNoteTexts[Undocumented]);
            return;
        }
        // Written as a load of the inner operation: DD CB 05 C7 has x 3, y 0 and z 7 and becomes
        // "ld a,set 0,(ix+5)", apart from the number format. The register comes straight from
        // kRegisters, since codes 4 and 5 mean the real h and l here in spite of the prefix.
        Vexdis_AppendMnemonic(context, "ld");
        Vexdis_AppendText(context, kRegisters[z]);
        Vexdis_AppendText(context, ",");
        Vexdis_AppendMnemonic(context, x == 0 ? rotate : kBitOperations[x]);
        // The second mnemonic of an instruction is not padded, so its operand needs this space.
        Vexdis_AppendText(context, " ");
        // Rotates and shifts use y to choose the operation and so have no bit number to write.
        if (x != 0)
        {
            Vexdis_AppendText(context, kBitNumbers[y]);
            Vexdis_AppendText(context, ",");
        }
        AppendIndexedMemory(context);
        return;
    }

    if (x == 0)
    {
        Vexdis_AppendMnemonic(context, rotate);
    }
    else
    {
        Vexdis_AppendMnemonic(context, kBitOperations[x]);
        Vexdis_AppendText(context, kBitNumbers[y]);
        Vexdis_AppendText(context, ",");
    }
    // After an index prefix z can only be 6 here, so the operand is the indexed memory, with the
    // displacement read at the top.
    AppendRegister(context, z);
}

void DecodeED(VexdisContext* context)
{
    // The ED page knows no index register: a prefix before ED is consumed silently.
    context->indexRegister = VexdisContext::NoIndex;
    const uint8_t opcode = Vexdis_FetchByte(context);
    // The Z180 table is searched first because it must win where both define an opcode: ED 76 is
    // "slp" on the Z180 but "im 1" in the common table.
    if (context->cpuType == VexdisContext::Z180)
    {
        if (const OpcodeForm* form = FindForm(kZ180ED, opcode))
        {
            DecodeForm(context, form->text, opcode, form->note);
            return;
        }
    }
    const Form* form = nullptr;
    // Wraps a text of kEDA0, which has no notes, so that both tables end in the same call. It is
    // declared outside the branch because form may still point to it at the end of the function.
    Form block{nullptr, NoNote};
    if (opcode >= 0x40 && opcode <= 0x7F)
    {
        form = &kED40[opcode - 0x40];
    }
    else if (opcode >= 0xA0 && opcode <= 0xBF)
    {
        // The offset from 0xA0 is the index: ED B0 gives entry 16, "ldir". The gaps, such as ED
        // A4, give a null text.
        block.text = kEDA0[opcode - 0xA0];
        form = &block;
    }
    // Two cases meet here: an opcode outside both ranges, and a null entry inside one. The opcode
    // byte is already consumed in both, so the next instruction starts after it.
    if (form == nullptr || form->text == nullptr)
    {
        Vexdis_AppendDataBytes(context, kEightTStateNOP);
        return;
    }
    DecodeForm(context, form->text, opcode, form->note);
}

void DecodeUnprefixed(VexdisContext* context, uint8_t opcode)
{
    // The replacements must be searched before the shared page, which holds the Z80 meaning of the
    // same opcodes: 0x08 would otherwise come out as "ex af,af'".
    if (context->cpuType == VexdisContext::Z80GB)
    {
        if (const OpcodeForm* form = FindForm(kZ80GB, opcode))
        {
            DecodeForm(context, form->text, opcode, form->note);
            return;
        }
    }
    // The shared page is null at 0xCB, 0xDD, 0xED and 0xFD, and DecodeForm cannot take a null
    // form. CB never gets here, and the other three must keep their entries in kZ80GB, because the
    // Game Boy path does pass them in.
    DecodeForm(context, kUnprefixed[opcode], opcode, NoNote);
}

} // namespace

// Reads prefixes in a loop and hands the first other byte to the decoder of its page. It does not
// reset the context, so indexRegister, displacementFetched and the texts must be cleared before
// the call, or the state of the previous instruction would leak into this one.
void Vexdis_DecodeInstruction(VexdisContext* context)
{
    const bool game_boy = context->cpuType == VexdisContext::Z80GB;
    uint8_t opcode = Vexdis_FetchByte(context);
    // The loop ends only through a return, at the latest with the third index prefix. The longest
    // instruction is thus six bytes, two index prefixes before an ED form with a 16-bit address,
    // which fits instructionBytes.
    for (int prefixes = 0;;)
    {
        // Tested before the Game Boy case because that processor has the CB page too.
        if (opcode == 0xCB)
        {
            DecodeCB(context);
            return;
        }
        // On the Game Boy these bytes are opcodes of their own, not prefixes, so no further byte
        // may be consumed for them.
        if ((opcode == 0xDD || opcode == 0xFD || opcode == 0xED) && game_boy)
        {
            DecodeUnprefixed(context, opcode);
            return;
        }
        // Ends the prefix loop even after DD or FD; DecodeED drops the index register chosen by
        // them.
        if (opcode == 0xED)
        {
            DecodeED(context);
            return;
        }
        if (opcode != 0xDD && opcode != 0xFD)
        {
            DecodeUnprefixed(context, opcode);
            return;
        }
        // A third prefix in a row: the three bytes are data, the next byte starts a new line.
        if (++prefixes == 3)
        {
            context->indexRegister = VexdisContext::NoIndex;
            Vexdis_AppendDataBytes(context, kUnknownOpcode);
            return;
        }
        // The last prefix wins: DD FD 21 34 12 loads iy with 0x1234, and the DD leaves no trace in
        // the mnemonic or operands.
        context->indexRegister = opcode == 0xDD ? VexdisContext::IndexIX : VexdisContext::IndexIY;
        opcode = Vexdis_FetchByte(context);
    }
}

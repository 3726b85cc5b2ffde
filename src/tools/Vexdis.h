#pragma once

#include <cstddef>
#include <cstdint>

class AtomicFileWriter;
struct VexdisReference;

// Vexdis, the disassembler engine: turns a range of Z80, Z180 or Game Boy (Z80GB) memory into
// assembler source text.
//
// It is written in a plain procedural style. The caller fills one zero-initialised VexdisContext
// with the options and callbacks and hands it to Vexdis_Disassemble, which resets the working
// state, runs one or two passes over the range and releases everything it allocated before it
// returns; the context can be used again. Every text the engine builds lives in a fixed array of
// the context, and every append is cut at the array's end.
//
// With Labels the first pass only marks the targets of jumps, relative jumps and calls (and the
// eight restart addresses) and the instruction starts in a 64 KB label map; the second pass writes
// the text, each marked instruction start preceded by its label "lxxxx:" (lower case whatever the
// other options). Only the final pass writes anything. The output file is written under a
// temporary name and renamed over the target at the end, so a failed run leaves an older file as
// it was.
//
// Lines: the address column, the opcode bytes, the label or eight spaces, the mnemonic padded to
// 8 columns, the operands separated by "," and, from column 40, a comment after the comment
// prefix.
struct VexdisContext
{
    // Flags.
    enum Flag : uint32_t
    {
        ShowOpcodeBytes = 0x1,
        ShowAddresses = 0x2,
        UpperCase = 0x4,
        SingleInstruction = 0x8,
        Quiet = 0x20,
        Labels = 0x40,
        RefInputPorts = 0x80,
        RefOutputPorts = 0x100,
        RefDirectAddresses = 0x200,
        RefIndirectAddresses = 0x400,
        RefOutsideOnly = 0x800,
        LabelOperands = 0x1000,
        RelativeComment = 0x2000,
        BlankLineAfterBranch = 0x4000,
        SpaceBetweenBytes = 0x8000,
        NoFormat = 0x10000,
    };
    static constexpr uint32_t kReferenceFlags =
        RefInputPorts | RefOutputPorts | RefDirectAddresses | RefIndirectAddresses;

    enum CPUType : uint8_t
    {
        Z80GB = 0,
        Z80 = 1,
        Z180 = 2,
    };

    enum NumberBase : uint8_t
    {
        Hexadecimal = 0,
        Decimal = 1,
        Octal = 2,
    };

    // Reference kinds, in the order the reference file lists them.
    enum ReferenceKind : uint8_t
    {
        InputPort = 0,
        OutputPort = 1,
        DirectAddress = 2,
        IndirectAddress = 3,
    };
    static constexpr int kReferenceKinds = 4;

    // Index register in force after a DD or FD prefix.
    enum IndexRegister : uint8_t
    {
        NoIndex = 0,
        IndexIX = 1,
        IndexIY = 2,
    };

    static constexpr size_t kNameLength = 260;
    static constexpr size_t kOpcodeBytesLength = 32;
    static constexpr size_t kInstructionLength = 128;
    static constexpr size_t kCommentLength = 128;
    // The address column, the opcode bytes, a label, the instruction, padding to the comment
    // column, the comment and two line feeds.
    static constexpr size_t kLineLength = 384;
    static constexpr size_t kOpcodeMapSize = 8192;
    static constexpr size_t kLabelMapSize = 65536;
    // The most bytes one line consumes (DD CB d op).
    static constexpr size_t kMaxInstructionBytes = 8;

    // --- Filled by the caller ------------------------------------------------------------------
    // A 64 KB image indexed by address, read when there is no read callback.
    const uint8_t* memory;
    // Inclusive; swapped when the end is below the start.
    uint16_t startAddress;
    uint16_t endAddress;
    uint32_t flags;
    // Lines (instructions and data bytes) of the last pass.
    uint32_t lineCount;
    uint32_t referenceFileWritten;
    // Zero-terminated. The input name only labels the output; the script name is only printed.
    char inputName[kNameLength];
    char outputFileName[kNameLength];
    char opcodeMapFileName[kNameLength];
    char referenceFileName[kNameLength];
    char scriptName[kNameLength];
    uint8_t cpuType;
    uint8_t numberBase;
    char commentPrefix[6];
    char numberPrefix[6];
    char numberSuffix[6];
    char dataDirective[8];
    // Each may be null.
    void (*progress)(VexdisContext* context);
    void (*errorMessage)(const char* text);
    void (*statusMessage)(const char* text);
    uint8_t (*readMemory)(VexdisContext* context, uint16_t address);

    // --- Working state, owned by the engine -----------------------------------------------------
    char opcodeBytes[kOpcodeBytesLength];
    char instruction[kInstructionLength];
    char comment[kCommentLength];
    char line[kLineLength];
    uint16_t currentAddress;
    uint16_t instructionStart;
    uint8_t lastByte;
    // The bytes of the current instruction, for the data form of what cannot be decoded.
    uint8_t instructionBytes[kMaxInstructionBytes];
    uint8_t instructionByteCount;
    uint8_t indexRegister;
    bool displacementFetched;
    int8_t displacement;
    bool commentStarted;
    bool mnemonicPadded;
    bool branch;
    int32_t pass;
    int32_t passes;
    bool labelMode;
    bool toConsole;
    int32_t progressCountdown;
    bool wrapped;
    uint32_t bytesTotal;
    uint32_t bytesDone;
    AtomicFileWriter* output;
    uint8_t* opcodeMap;
    uint8_t* labelMap;
    VexdisReference* references[kReferenceKinds];
    uint32_t referenceTotals[kReferenceKinds];

    // For the caller.
    void* user;
};

// One entry of a reference list: an address and the instructions that refer to it.
struct VexdisReference
{
    uint8_t kind;
    uint16_t address;
    uint32_t count;
    uint16_t* referrers;
    uint32_t referrerCapacity;
    VexdisReference* next;
};

// Results of Vexdis_Disassemble.
enum VexdisResult : int32_t
{
    VexdisOk = 0,
    VexdisNoMemory = 1,
    VexdisCannotCreateOutput = 2,
    VexdisWriteFailed = 3,
    VexdisBadContext = 5,
    VexdisCannotOpenOpcodeMap = 8,
};

inline constexpr const char* kVexdisVersion = "2.01";

// Runs a whole disassembly as the context describes it.
int32_t Vexdis_Disassemble(VexdisContext* context);

// Decodes the instruction at the current address into the working texts (VexdisDecode.cpp).
void Vexdis_DecodeInstruction(VexdisContext* context);

// Reads the byte at the current address and moves past it; a wrap to 0 sets the wrap flag.
uint8_t Vexdis_FetchByte(VexdisContext* context);
// The byte at the current address, not consumed.
uint8_t Vexdis_PeekByte(VexdisContext* context);
// While the current address is not above the end and the range has not wrapped.
bool Vexdis_InRange(const VexdisContext* context);

// Appending to the instruction text; nothing is appended outside the final pass.
void Vexdis_AppendText(VexdisContext* context, const char* text);
// The first mnemonic of an instruction is padded to 8 columns, a second one is not.
void Vexdis_AppendMnemonic(VexdisContext* context, const char* mnemonic);
void Vexdis_AppendByteNumber(VexdisContext* context, uint8_t value);
void Vexdis_AppendWordNumber(VexdisContext* context, uint16_t value);
// A 16-bit operand: in the final pass of label mode with LabelOperands, the label of a target
// that starts an instruction of the range (so its definition is written), else the number.
void Vexdis_AppendAddress(VexdisContext* context, uint16_t value);
// The first comment of an instruction starts with the comment prefix; later ones follow it.
void Vexdis_AppendComment(VexdisContext* context, const char* text);
// The current instruction's bytes as a data line, separated by ", ", with the comment.
void Vexdis_AppendDataBytes(VexdisContext* context, const char* comment);

// Marks a jump, relative-jump or call target in the first of the two label passes.
void Vexdis_MarkLabel(VexdisContext* context, uint16_t address);
// Records a reference from the current instruction in the final pass when its kind is collected.
void Vexdis_AddReference(VexdisContext* context, uint8_t kind, uint16_t address);

// The number text of a byte or a 16-bit value in the context's base, prefix and suffix.
void Vexdis_FormatNumber(const VexdisContext* context, uint32_t value, bool word, char* out,
                         size_t capacity);
// Appends text to a zero-terminated buffer of the given capacity, cutting it at the end.
void Vexdis_Append(char* buffer, size_t capacity, const char* text);

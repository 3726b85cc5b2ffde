#include "tools/Vexdis.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <iomanip>
#include <locale>
#include <new>
#include <sstream>
#include <string>

#include "foundation/AtomicFileWriter.h"
#include "tools/AsciiCharacters.h"

namespace
{

constexpr const char* kCPUNames[] = {"Z80GB", "Z80", "Z180"};
constexpr const char* kReferenceKindNames[] = {"Input Port", "Output Port", "Direct address",
                                               "Indirect address"};
// The restart addresses are always labels.
constexpr uint16_t kRestartAddresses[] = {0x00, 0x08, 0x10, 0x18, 0x20, 0x28, 0x30, 0x38};
constexpr size_t kMnemonicColumns = 8;
// Label map values: a jump, relative-jump or call target, and (from the labels pass) the start
// of an instruction; only a target that starts an instruction gets a definition.
constexpr uint8_t kLabelTarget = 0x01;
constexpr uint8_t kInstructionStart = 0x02;
constexpr size_t kCommentColumn = 40;
constexpr int32_t kProgressInterval = 100;

// A caller-filled text field up to its first zero, or all of it when it has none.
template <size_t N> std::string FieldText(const char (&field)[N])
{
    return std::string(field, ::strnlen(field, N));
}

bool IsFinalPass(const VexdisContext* context)
{
    return context->pass == 1;
}

bool HasFlag(const VexdisContext* context, uint32_t flag)
{
    return (context->flags & flag) != 0;
}

void SendError(const VexdisContext* context, const char* text)
{
    if (context->errorMessage != nullptr)
        context->errorMessage(text);
}

void SendStatus(const VexdisContext* context, const char* text)
{
    if (context->statusMessage != nullptr && !HasFlag(context, VexdisContext::Quiet))
        context->statusMessage(text);
}

template <typename... Args>
void SendStatusFormatted(const VexdisContext* context, const char* format, Args... args)
{
    char text[VexdisContext::kNameLength + 64];
    std::snprintf(text, sizeof(text), format, args...);
    SendStatus(context, text);
}

template <typename... Args>
void SendErrorFormatted(const VexdisContext* context, const char* format, Args... args)
{
    char text[VexdisContext::kNameLength + 64];
    std::snprintf(text, sizeof(text), format, args...);
    SendError(context, text);
}

void CallProgress(VexdisContext* context)
{
    if (context->progress != nullptr && !HasFlag(context, VexdisContext::Quiet))
        context->progress(context);
    context->progressCountdown = kProgressInterval;
}

void UpperCaseText(char* text)
{
    for (; *text != '\0'; ++text)
        *text = static_cast<char>(std::toupper(static_cast<unsigned char>(*text)));
}

// Clears the texts and the instruction state for the next instruction.
void ClearInstruction(VexdisContext* context)
{
    context->opcodeBytes[0] = '\0';
    context->instruction[0] = '\0';
    context->comment[0] = '\0';
    context->instructionByteCount = 0;
    context->indexRegister = VexdisContext::NoIndex;
    context->displacementFetched = false;
    context->displacement = 0;
    context->commentStarted = false;
    context->mnemonicPadded = false;
    context->branch = false;
}

void FreeReferences(VexdisContext* context)
{
    for (int kind = 0; kind < VexdisContext::kReferenceKinds; ++kind)
    {
        VexdisReference* entry = context->references[kind];
        while (entry != nullptr)
        {
            VexdisReference* next = entry->next;
            delete[] entry->referrers;
            delete entry;
            entry = next;
        }
        context->references[kind] = nullptr;
        context->referenceTotals[kind] = 0;
    }
}

// Closes the output file without keeping it and frees the maps and lists.
void Release(VexdisContext* context)
{
    delete context->output;
    context->output = nullptr;
    delete[] context->opcodeMap;
    context->opcodeMap = nullptr;
    delete[] context->labelMap;
    context->labelMap = nullptr;
    FreeReferences(context);
}

bool IsCode(const VexdisContext* context, uint16_t address)
{
    return (context->opcodeMap[address >> 3] & (1u << (address & 7))) != 0;
}

bool WriteText(VexdisContext* context, const char* text)
{
    if (context->toConsole)
        return std::fputs(text, stdout) >= 0;
    if (context->output != nullptr)
        return context->output->Write(text, std::strlen(text));
    return true;
}

// "on Monday, 01 of January 2024 at 09:05 AM" in the C locale's names, so that the text does not
// depend on the environment.
std::string FormatDate(std::time_t now)
{
    std::tm local{};
    localtime_r(&now, &local);
    std::ostringstream text;
    text.imbue(std::locale::classic());
    text << std::put_time(&local, "on %A, %d of %B %Y at %I:%M %p");
    return text.str().substr(0, 339);
}

bool WriteHeader(VexdisContext* context)
{
    const std::string prefix = FieldText(context->commentPrefix);
    const char* p = prefix.c_str();
    const char* cpu = context->cpuType < 3 ? kCPUNames[context->cpuType] : "?";
    std::string header;
    char piece[VexdisContext::kNameLength + 64];
    std::snprintf(piece, sizeof(piece), "%sDisassembly of the file \"%s\"\n%s\n", p,
                  FieldText(context->inputName).c_str(), p);
    header += piece;
    std::snprintf(piece, sizeof(piece), "%sCPU Type: %s\n%s\n", p, cpu, p);
    header += piece;
    if (context->opcodeMapFileName[0] != '\0')
    {
        std::snprintf(piece, sizeof(piece), "%sUsing the opcode map file \"%s\"\n%s", p,
                      FieldText(context->opcodeMapFileName).c_str(), p);
        header += piece;
    }
    std::snprintf(piece, sizeof(piece), "%sCreated with Vexdis %s\n%s", p, kVexdisVersion, p);
    header += piece;
    if (context->scriptName[0] != '\0')
    {
        std::snprintf(piece, sizeof(piece), "   using script \"%s\"\n%s",
                      FieldText(context->scriptName).c_str(), p);
        header += piece;
    }
    header += "\n";
    header += p;
    header += FormatDate(std::time(nullptr));
    header += "\n";
    header += p;
    header += "\n";
    if (context->labelMode)
    {
        char number[32];
        Vexdis_FormatNumber(context, context->startAddress, true, number, sizeof(number));
        std::snprintf(piece, sizeof(piece), "        %-8s%s\n\n", "org", number);
        header += piece;
    }
    return WriteText(context, header.c_str());
}

// Builds the line of the instruction that began at the instruction start and, in the final pass
// of a disassembly, writes it. False when the write failed.
bool FinishLine(VexdisContext* context, bool write)
{
    bool ok = true;
    if (context->labelMode && context->pass == 2 && context->labelMap != nullptr)
        context->labelMap[context->instructionStart] |= kInstructionStart;
    if (IsFinalPass(context))
    {
        char* line = context->line;
        const size_t capacity = sizeof(context->line);
        line[0] = '\0';
        char piece[64];
        if (HasFlag(context, VexdisContext::UpperCase))
        {
            UpperCaseText(context->opcodeBytes);
            UpperCaseText(context->instruction);
        }
        const bool addresses = HasFlag(context, VexdisContext::ShowAddresses);
        const bool bytes = HasFlag(context, VexdisContext::ShowOpcodeBytes);
        if (addresses)
        {
            const char* format = context->numberBase == VexdisContext::Decimal ? "%5d "
                                 : context->numberBase == VexdisContext::Octal ? "%6o "
                                                                               : "%04x ";
            std::snprintf(piece, sizeof(piece), format, context->instructionStart);
            Vexdis_Append(line, capacity, piece);
        }
        if (bytes)
        {
            char column[VexdisContext::kOpcodeBytesLength + 8];
            std::snprintf(column, sizeof(column), "%-8s  ", context->opcodeBytes);
            Vexdis_Append(line, capacity, column);
        }
        if (context->labelMode && context->labelMap != nullptr &&
            (context->labelMap[context->instructionStart] & kLabelTarget) != 0)
        {
            std::snprintf(piece, sizeof(piece), "l%04x:  ", context->instructionStart);
            Vexdis_Append(line, capacity, piece);
        }
        else if (!addresses && !bytes)
        {
            Vexdis_Append(line, capacity, "        ");
        }
        Vexdis_Append(line, capacity, context->instruction);
        if (context->comment[0] != '\0')
        {
            for (size_t length = std::strlen(line); length < kCommentColumn; ++length)
                Vexdis_Append(line, capacity, " ");
            Vexdis_Append(line, capacity, context->comment);
        }
        Vexdis_Append(line, capacity, "\n");
        if (HasFlag(context, VexdisContext::BlankLineAfterBranch) && context->branch)
            Vexdis_Append(line, capacity, "\n");
        if (write)
            ok = WriteText(context, line);
    }
    ++context->lineCount;
    if (!HasFlag(context, VexdisContext::SingleInstruction))
    {
        ClearInstruction(context);
        context->instructionStart = context->currentAddress;
    }
    return ok;
}

// A context for decoding one instruction at an address with the options of another.
void PrepareSingleInstruction(const VexdisContext* from, VexdisContext* single, uint16_t address)
{
    std::memset(single, 0, sizeof(*single));
    single->memory = from->memory;
    single->startAddress = address;
    single->endAddress = address;
    single->flags = from->flags | VexdisContext::SingleInstruction;
    single->cpuType = from->cpuType;
    single->numberBase = from->numberBase;
    std::memcpy(single->commentPrefix, from->commentPrefix, sizeof(single->commentPrefix));
    std::memcpy(single->numberPrefix, from->numberPrefix, sizeof(single->numberPrefix));
    std::memcpy(single->numberSuffix, from->numberSuffix, sizeof(single->numberSuffix));
    std::memcpy(single->dataDirective, from->dataDirective, sizeof(single->dataDirective));
}

void WriteDashes(AtomicFileWriter& file, size_t count)
{
    file.Write(std::string(count, '-') + "\n\n");
}

void WriteReferenceFile(VexdisContext* context)
{
    if (context->referenceFileName[0] == '\0')
    {
        SendError(context, "Missing reference filename.");
        return;
    }
    SendStatusFormatted(context, "Writing reference file: %s",
                        FieldText(context->referenceFileName).c_str());
    AtomicFileWriter file;
    if (!file.Open(FieldText(context->referenceFileName).c_str()))
    {
        SendErrorFormatted(context, "Couldn't create the reference file \"%s\".",
                           FieldText(context->referenceFileName).c_str());
        return;
    }
    char text[VexdisContext::kLineLength + 64];
    std::snprintf(text, sizeof(text),
                  "Vexdis %s Reference file from the disassembly of \"%s\".\n\n", kVexdisVersion,
                  FieldText(context->inputName).c_str());
    file.Write(text, std::strlen(text));
    for (int kind = 0; kind < VexdisContext::kReferenceKinds; ++kind)
    {
        if (context->referenceTotals[kind] == 0)
            continue;
        int length = std::snprintf(text, sizeof(text), "%s Reference (%d entries)",
                                   kReferenceKindNames[kind],
                                   static_cast<int>(context->referenceTotals[kind]));
        file.Write(std::string(text) + "\n");
        WriteDashes(file, static_cast<size_t>(length));
        for (const VexdisReference* entry = context->references[kind]; entry != nullptr;
             entry = entry->next)
        {
            char address[32];
            Vexdis_FormatNumber(context, entry->address, true, address, sizeof(address));
            length = std::snprintf(text, sizeof(text),
                                   "%s %s. %u references:", kReferenceKindNames[kind], address,
                                   entry->count);
            file.Write(std::string(text) + "\n");
            WriteDashes(file, static_cast<size_t>(length));
            for (uint32_t i = 0; i < entry->count && i < entry->referrerCapacity; ++i)
            {
                const uint16_t from = entry->referrers[i];
                Vexdis_FormatNumber(context, from, true, address, sizeof(address));
                // Decoded afresh from the memory image; without one the text stays empty.
                VexdisContext* single = new (std::nothrow) VexdisContext;
                const char* instruction = "";
                if (single != nullptr && context->memory != nullptr)
                {
                    PrepareSingleInstruction(context, single, from);
                    if (Vexdis_Disassemble(single) == VexdisOk)
                        instruction = single->instruction;
                }
                std::snprintf(text, sizeof(text), "%8s: %s\n", address, instruction);
                file.Write(text, std::strlen(text));
                delete single;
            }
            file.Write("\n", 1);
        }
        file.Write("\n", 1);
    }
    std::snprintf(text, sizeof(text), "End of reference file for \"%s\"\n\n",
                  FieldText(context->inputName).c_str());
    file.Write(text, std::strlen(text));
    if (file.Commit())
        context->referenceFileWritten = 1;
    else
        SendErrorFormatted(context, "Couldn't create the reference file \"%s\".",
                           FieldText(context->referenceFileName).c_str());
}

// One pass over the range. False when a write failed.
bool RunPass(VexdisContext* context)
{
    context->currentAddress = context->startAddress;
    context->instructionStart = context->startAddress;
    context->wrapped = false;
    context->lineCount = 0;
    ClearInstruction(context);
    SendStatusFormatted(context, "Pass %d of %d", context->passes - context->pass + 1,
                        context->passes);
    while (Vexdis_InRange(context))
    {
        if (!HasFlag(context, VexdisContext::Quiet) && --context->progressCountdown <= 0)
            CallProgress(context);
        if (IsCode(context, context->currentAddress))
        {
            Vexdis_DecodeInstruction(context);
        }
        else
        {
            Vexdis_AppendMnemonic(context, FieldText(context->dataDirective).c_str());
            Vexdis_AppendByteNumber(context, Vexdis_FetchByte(context));
        }
        if (!FinishLine(context, true))
            return false;
    }
    if (!HasFlag(context, VexdisContext::Quiet))
        CallProgress(context);
    return true;
}

} // namespace

void Vexdis_Append(char* buffer, size_t capacity, const char* text)
{
    if (capacity == 0)
        return;
    size_t length = ::strnlen(buffer, capacity - 1);
    while (*text != '\0' && length + 1 < capacity)
        buffer[length++] = *text++;
    buffer[length] = '\0';
}

void Vexdis_FormatNumber(const VexdisContext* context, uint32_t value, bool word, char* out,
                         size_t capacity)
{
    char digits[16];
    const uint32_t masked = word ? (value & 0xFFFF) : (value & 0xFF);
    switch (context->numberBase)
    {
    case VexdisContext::Decimal:
        std::snprintf(digits, sizeof(digits), "%u", masked);
        break;
    case VexdisContext::Octal:
        std::snprintf(digits, sizeof(digits), "%o", masked);
        break;
    default:
        std::snprintf(digits, sizeof(digits), word ? "%04x" : "%02x", masked);
        break;
    }
    if (capacity == 0)
        return;
    out[0] = '\0';
    const std::string prefix = FieldText(context->numberPrefix);
    if (prefix == "{")
        Vexdis_Append(out, capacity, utils::IsDecimalDigit(digits[0]) ? "" : "0");
    else
        Vexdis_Append(out, capacity, prefix.c_str());
    Vexdis_Append(out, capacity, digits);
    Vexdis_Append(out, capacity, FieldText(context->numberSuffix).c_str());
}

uint8_t Vexdis_PeekByte(VexdisContext* context)
{
    if (context->readMemory != nullptr)
        return context->readMemory(context, context->currentAddress);
    return context->memory[context->currentAddress];
}

uint8_t Vexdis_FetchByte(VexdisContext* context)
{
    const uint8_t value = Vexdis_PeekByte(context);
    context->lastByte = value;
    context->currentAddress = static_cast<uint16_t>(context->currentAddress + 1);
    if (context->currentAddress == 0)
        context->wrapped = true;
    ++context->bytesDone;
    if (context->instructionByteCount < VexdisContext::kMaxInstructionBytes)
        context->instructionBytes[context->instructionByteCount++] = value;
    if (IsFinalPass(context) && !context->labelMode)
    {
        char text[8];
        std::snprintf(text, sizeof(text),
                      HasFlag(context, VexdisContext::SpaceBetweenBytes) ? "%02x " : "%02x", value);
        Vexdis_Append(context->opcodeBytes, sizeof(context->opcodeBytes), text);
    }
    return value;
}

bool Vexdis_InRange(const VexdisContext* context)
{
    return context->currentAddress <= context->endAddress && !context->wrapped;
}

void Vexdis_AppendText(VexdisContext* context, const char* text)
{
    if (IsFinalPass(context))
        Vexdis_Append(context->instruction, sizeof(context->instruction), text);
}

void Vexdis_AppendMnemonic(VexdisContext* context, const char* mnemonic)
{
    if (!IsFinalPass(context))
        return;
    char text[sizeof(context->dataDirective) + 16];
    if (context->mnemonicPadded)
        std::snprintf(text, sizeof(text), "%s", mnemonic);
    else
        std::snprintf(text, sizeof(text), "%-*s", static_cast<int>(kMnemonicColumns), mnemonic);
    context->mnemonicPadded = true;
    Vexdis_AppendText(context, text);
}

void Vexdis_AppendByteNumber(VexdisContext* context, uint8_t value)
{
    char text[32];
    Vexdis_FormatNumber(context, value, false, text, sizeof(text));
    Vexdis_AppendText(context, text);
}

void Vexdis_AppendWordNumber(VexdisContext* context, uint16_t value)
{
    char text[32];
    Vexdis_FormatNumber(context, value, true, text, sizeof(text));
    Vexdis_AppendText(context, text);
}

void Vexdis_AppendAddress(VexdisContext* context, uint16_t value)
{
    // Only targets that start an instruction get a definition; the others (outside the range or
    // inside an instruction) keep their number.
    constexpr uint8_t kDefined = kLabelTarget | kInstructionStart;
    if (IsFinalPass(context) && context->labelMode &&
        HasFlag(context, VexdisContext::LabelOperands) && context->labelMap != nullptr &&
        (context->labelMap[value] & kDefined) == kDefined)
    {
        char text[8];
        std::snprintf(text, sizeof(text), "l%04x", value);
        Vexdis_AppendText(context, text);
        return;
    }
    Vexdis_AppendWordNumber(context, value);
}

void Vexdis_AppendComment(VexdisContext* context, const char* text)
{
    if (!IsFinalPass(context))
        return;
    if (!context->commentStarted)
    {
        Vexdis_Append(context->comment, sizeof(context->comment),
                      FieldText(context->commentPrefix).c_str());
        context->commentStarted = true;
    }
    Vexdis_Append(context->comment, sizeof(context->comment), text);
}

void Vexdis_AppendDataBytes(VexdisContext* context, const char* comment)
{
    Vexdis_AppendMnemonic(context, FieldText(context->dataDirective).c_str());
    for (uint8_t i = 0; i < context->instructionByteCount; ++i)
    {
        if (i > 0)
            Vexdis_AppendText(context, ", ");
        Vexdis_AppendByteNumber(context, context->instructionBytes[i]);
    }
    Vexdis_AppendComment(context, comment);
}

void Vexdis_MarkLabel(VexdisContext* context, uint16_t address)
{
    if (context->labelMode && context->pass == 2 && context->labelMap != nullptr)
        context->labelMap[address] |= kLabelTarget;
}

void Vexdis_AddReference(VexdisContext* context, uint8_t kind, uint16_t address)
{
    static constexpr uint32_t kFlagOfKind[] = {
        VexdisContext::RefInputPorts, VexdisContext::RefOutputPorts,
        VexdisContext::RefDirectAddresses, VexdisContext::RefIndirectAddresses};
    if (!IsFinalPass(context) || kind >= VexdisContext::kReferenceKinds ||
        !HasFlag(context, kFlagOfKind[kind]))
        return;
    if ((kind == VexdisContext::DirectAddress || kind == VexdisContext::IndirectAddress) &&
        HasFlag(context, VexdisContext::RefOutsideOnly) && address >= context->startAddress &&
        address <= context->endAddress)
        return;

    VexdisReference** link = &context->references[kind];
    while (*link != nullptr && (*link)->address < address)
        link = &(*link)->next;
    VexdisReference* entry = *link;
    if (entry == nullptr || entry->address != address)
    {
        entry = new (std::nothrow) VexdisReference{};
        if (entry == nullptr)
            return;
        entry->kind = kind;
        entry->address = address;
        entry->next = *link;
        *link = entry;
    }
    if (entry->count == entry->referrerCapacity)
    {
        const uint32_t capacity = entry->referrerCapacity == 0 ? 4 : entry->referrerCapacity * 2;
        uint16_t* grown = new (std::nothrow) uint16_t[capacity];
        if (grown == nullptr)
            return;
        if (entry->referrers != nullptr)
            std::memcpy(grown, entry->referrers, entry->count * sizeof(uint16_t));
        delete[] entry->referrers;
        entry->referrers = grown;
        entry->referrerCapacity = capacity;
    }
    entry->referrers[entry->count++] = context->instructionStart;
    ++context->referenceTotals[kind];
}

int32_t Vexdis_Disassemble(VexdisContext* context)
{
    if (context == nullptr || (context->memory == nullptr && context->readMemory == nullptr))
        return VexdisBadContext;

    context->lineCount = 0;
    context->pass = 0;
    context->labelMode = false;
    context->output = nullptr;
    context->labelMap = nullptr;
    context->opcodeMap = nullptr;
    context->passes = 1;
    context->toConsole =
        !HasFlag(context, VexdisContext::SingleInstruction) && context->outputFileName[0] == '\0';
    if (HasFlag(context, VexdisContext::Labels))
    {
        context->passes = 2;
        context->labelMode = true;
        context->flags &= ~(VexdisContext::ShowOpcodeBytes | VexdisContext::ShowAddresses);
    }
    for (int kind = 0; kind < VexdisContext::kReferenceKinds; ++kind)
    {
        context->references[kind] = nullptr;
        context->referenceTotals[kind] = 0;
    }
    if (context->endAddress < context->startAddress)
    {
        const uint16_t end = context->startAddress;
        context->startAddress = context->endAddress;
        context->endAddress = end;
    }
    context->bytesTotal = (static_cast<uint32_t>(context->endAddress - context->startAddress) + 1) *
                          static_cast<uint32_t>(context->passes);
    context->bytesDone = 0;

    if (HasFlag(context, VexdisContext::SingleInstruction))
    {
        context->pass = 1;
        context->flags &= ~VexdisContext::kReferenceFlags;
        context->flags |= VexdisContext::Quiet;
        context->currentAddress = context->startAddress;
        context->instructionStart = context->startAddress;
        context->wrapped = false;
        ClearInstruction(context);
        Vexdis_DecodeInstruction(context);
        if (!HasFlag(context, VexdisContext::NoFormat))
            FinishLine(context, false);
        return VexdisOk;
    }

    SendStatusFormatted(context, "       Input file: %s", FieldText(context->inputName).c_str());
    SendStatusFormatted(
        context, "      Output file: %s",
        context->outputFileName[0] != '\0' ? FieldText(context->outputFileName).c_str() : "(none)");
    if (context->scriptName[0] != '\0')
        SendStatusFormatted(context, "      Script file: %s",
                            FieldText(context->scriptName).c_str());
    if (context->opcodeMapFileName[0] != '\0')
        SendStatusFormatted(context, "  Opcode Map file: %s",
                            FieldText(context->opcodeMapFileName).c_str());
    {
        char start[32];
        char end[32];
        Vexdis_FormatNumber(context, context->startAddress, true, start, sizeof(start));
        Vexdis_FormatNumber(context, context->endAddress, true, end, sizeof(end));
        SendStatusFormatted(context, "Disassembly range: %s - %s", start, end);
        SendStatus(context, "");
    }

    context->opcodeMap = new (std::nothrow) uint8_t[VexdisContext::kOpcodeMapSize];
    if (context->opcodeMap == nullptr)
    {
        SendError(context, "Couldn't allocate memory for the opcode map.");
        return VexdisNoMemory;
    }
    std::memset(context->opcodeMap, 0xFF, VexdisContext::kOpcodeMapSize);
    if (context->opcodeMapFileName[0] != '\0')
    {
        std::FILE* map = std::fopen(FieldText(context->opcodeMapFileName).c_str(), "rb");
        if (map == nullptr)
        {
            SendErrorFormatted(context, "Couldn't open the opcode map file \"%s\"",
                               FieldText(context->opcodeMapFileName).c_str());
            Release(context);
            return VexdisCannotOpenOpcodeMap;
        }
        const size_t read = std::fread(context->opcodeMap, 1, VexdisContext::kOpcodeMapSize, map);
        if (read < VexdisContext::kOpcodeMapSize)
            SendStatus(context, "Warning: Couldn't read the entire opcode map file");
        std::fclose(map);
    }

    if (context->labelMode)
    {
        context->labelMap = new (std::nothrow) uint8_t[VexdisContext::kLabelMapSize]();
        if (context->labelMap == nullptr)
        {
            SendError(context, "Couldn't allocate memory for the function map.");
            Release(context);
            return VexdisNoMemory;
        }
        for (const uint16_t address : kRestartAddresses)
            context->labelMap[address] |= kLabelTarget;
    }

    if (context->outputFileName[0] != '\0')
    {
        context->output = new (std::nothrow) AtomicFileWriter;
        if (context->output == nullptr ||
            !context->output->Open(FieldText(context->outputFileName).c_str()))
        {
            SendErrorFormatted(context, "Couldn't create the output file %s\n",
                               FieldText(context->outputFileName).c_str());
            Release(context);
            return VexdisCannotCreateOutput;
        }
        if (!WriteHeader(context))
        {
            Release(context);
            return VexdisWriteFailed;
        }
    }
    CallProgress(context);

    for (context->pass = context->passes; context->pass >= 1; --context->pass)
    {
        if (!RunPass(context))
        {
            Release(context);
            return VexdisWriteFailed;
        }
    }
    context->pass = 1;

    SendStatusFormatted(context, "\nDisassembled %u instructions.", context->lineCount);
    if (HasFlag(context, VexdisContext::kReferenceFlags))
        WriteReferenceFile(context);
    if (context->toConsole && std::fflush(stdout) != 0)
    {
        Release(context);
        return VexdisWriteFailed;
    }
    if (context->output != nullptr && !context->output->Commit())
    {
        Release(context);
        return VexdisWriteFailed;
    }
    Release(context);
    return VexdisOk;
}

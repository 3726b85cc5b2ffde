// ZX80 and ZX81 program files (.80/.o, .81/.p/.p81) around a loader program: the system
// variables the ROM expects, the program, and (ZX81) a collapsed display file.

#include <algorithm>

#include "tools/ZX81Loader.h"
#include "tools/ZX81ProgramLayout.h"

namespace
{

constexpr size_t kZX80VariablesSize = 40;
constexpr size_t kZX81VariablesSize = 116;
constexpr size_t kZX81DisplaySize = 793; // a NEWLINE, then 24 rows of 32 spaces and a NEWLINE
constexpr uint8_t kEndOfVariables = 0x80;

void PutWord(std::vector<uint8_t>& file, size_t offset, uint32_t value)
{
    file[offset] = static_cast<uint8_t>(value & 0xFF);
    file[offset + 1] = static_cast<uint8_t>((value >> 8) & 0xFF);
}

} // namespace

namespace zx81utils
{

int32_t MakeZX80File(memview program, std::vector<uint8_t>& file)
{
    const auto length = static_cast<uint32_t>(program.IsEmpty() ? 0 : program.Size());
    file.assign(kZX80VariablesSize + length + 1, 0);
    file[0] = 0xFF;                                     // ERR_NR
    file[1] = 0x88;                                     // FLAGS
    PutWord(file, 2, 0xFFFE);                           // PPC
    PutWord(file, 4, kZX80ProgramStart + 2u + length);  // P_PTR
    PutWord(file, 6, 10);                               // E_PPC
    PutWord(file, 8, kZX80ProgramStart + length);       // VARS
    PutWord(file, 10, kZX80ProgramStart + 1u + length); // E_LINE
    PutWord(file, 12, kZX80ProgramStart + 3u + length); // D_FILE
    PutWord(file, 14, kZX80ProgramStart + 4u + length); // DF_EA
    PutWord(file, 16, kZX80ProgramStart + 4u + length); // DF_END
    file[18] = 2;                                       // DF_SZ
    PutWord(file, 26, 0x07B0);                          // T_ADDR
    file[36] = 0x21;                                    // S_POSN_X
    file[37] = 0x17;                                    // S_POSN_Y
    PutWord(file, 38, kZX80ProgramStart + 2u + length); // CH_ADD
    if (length != 0)
        std::copy_n(program.Data(), length, file.begin() + kZX80VariablesSize);
    file.back() = kEndOfVariables;
    return 0;
}

int32_t MakeZX81File(memview program, std::vector<uint8_t>& file)
{
    const auto length = static_cast<uint32_t>(program.IsEmpty() ? 0 : program.Size());
    const uint32_t display = kZX81ProgramStart + length;
    const uint32_t variables = display + static_cast<uint32_t>(kZX81DisplaySize);
    file.assign(kZX81VariablesSize + length + kZX81DisplaySize + 1, 0);
    PutWord(file, 1, 10);             // E_PPC
    PutWord(file, 3, display);        // D_FILE
    PutWord(file, 5, variables);      // DF_CC
    PutWord(file, 7, variables);      // VARS
    PutWord(file, 11, variables + 1); // E_LINE
    PutWord(file, 13, variables + 3); // CH_ADD
    PutWord(file, 17, variables + 3); // STKBOT
    PutWord(file, 19, variables + 3); // STKEND
    file[21] = 0xFF;                  // BERG
    file[25] = 2;                     // DF_SZ
    PutWord(file, 28, 0xFFFF);        // LAST_K
    file[31] = 55;                    // MARGIN
    file[48] = 0x21;                  // S_POSN_X
    if (length != 0)
        std::copy_n(program.Data(), length, file.begin() + kZX81VariablesSize);
    const size_t screen = kZX81VariablesSize + length;
    file[screen] = kNewLine;
    for (size_t row = 1; row <= 24; ++row)
        file[screen + row * 33] = kNewLine;
    file.back() = kEndOfVariables;
    return 0;
}

} // namespace zx81utils

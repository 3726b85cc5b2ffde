#include "machine/SystemVariable.h"

#include <array>
#include <iterator>

#include "foundation/KeyedTable.h"
#include "foundation/ModelTraits.h"
#include "machine/Peripheral.h"

namespace
{

using K = SystemVariableKind;

constexpr SystemVariable V(std::string_view name, uint16_t address, uint16_t count, K kind,
                           std::string_view description)
{
    return SystemVariable{name, address, count, kind, description};
}

constexpr SystemVariable kEnd{};

// clang-format off
constexpr SystemVariable kSpectrum48[] = {
    V("KSTATE",   0x5C00, 8,  K::byte,    "Used in reading the keyboard"),
    V("LAST_K",   0x5C08, 1,  K::byte,    "Stores newly pressed key"),
    V("REPDEL",   0x5C09, 1,  K::byte,    "Time in frames a key must be held before it repeats"),
    V("REPPER",   0x5C0A, 1,  K::byte,    "Delay in frames between successive repeats of a held key"),
    V("DEFADD",   0x5C0B, 1,  K::address, "Address of the arguments of a user-defined function being evaluated"),
    V("K_DATA",   0x5C0D, 1,  K::byte,    "Second byte of colour controls entered from the keyboard"),
    V("TVDATA",   0x5C0E, 2,  K::byte,    "Colour, AT and TAB controls going to the television"),
    V("STRMS",    0x5C10, 19, K::word,    "Addresses of the channels attached to the streams"),
    V("CHARS",    0x5C36, 1,  K::address, "256 less than the address of the character set"),
    V("RASP",     0x5C38, 1,  K::byte,    "Length of the warning buzz"),
    V("PIP",      0x5C39, 1,  K::byte,    "Length of the keyboard click"),
    V("ERR_NR",   0x5C3A, 1,  K::byte,    "One less than the report code"),
    V("FLAGS",    0x5C3B, 1,  K::byte,    "Various flags controlling the BASIC system"),
    V("TV_FLAG",  0x5C3C, 1,  K::byte,    "Flags associated with the television"),
    V("ERR_SP",   0x5C3D, 1,  K::address, "Address of the item on the machine stack used as error return"),
    V("LIST_SP",  0x5C3F, 1,  K::address, "Return address from an automatic listing"),
    V("MODE",     0x5C41, 1,  K::byte,    "Specifies K, L, C, E or G cursor"),
    V("NEWPPC",   0x5C42, 1,  K::word,    "Line to be jumped to"),
    V("NSPPC",    0x5C44, 1,  K::byte,    "Statement number in the line to be jumped to"),
    V("PPC",      0x5C45, 1,  K::word,    "Line number of the statement being executed"),
    V("SUBPPC",   0x5C47, 1,  K::byte,    "Number within the line of the statement being executed"),
    V("BORDCR",   0x5C48, 1,  K::byte,    "Border colour times 8; also the attributes of the lower screen"),
    V("E_PPC",    0x5C49, 1,  K::word,    "Number of the current line (with the program cursor)"),
    V("VARS",     0x5C4B, 1,  K::address, "Address of the variables"),
    V("DEST",     0x5C4D, 1,  K::address, "Address of the variable in assignment"),
    V("CHANS",    0x5C4F, 1,  K::address, "Address of the channel data"),
    V("CURCHL",   0x5C51, 1,  K::address, "Address of the information currently used for input and output"),
    V("PROG",     0x5C53, 1,  K::address, "Address of the BASIC program"),
    V("NXTLIN",   0x5C55, 1,  K::address, "Address of the next line in the program"),
    V("DATADD",   0x5C57, 1,  K::address, "Address of the terminator of the last DATA item"),
    V("E_LINE",   0x5C59, 1,  K::address, "Address of the command being typed in"),
    V("K_CUR",    0x5C5B, 1,  K::address, "Address of the cursor"),
    V("CH_ADD",   0x5C5D, 1,  K::address, "Address of the next character to be interpreted"),
    V("X_PTR",    0x5C5F, 1,  K::address, "Address of the character after the syntax error marker"),
    V("WORKSP",   0x5C61, 1,  K::address, "Address of the temporary work space"),
    V("STKBOT",   0x5C63, 1,  K::address, "Address of the bottom of the calculator stack"),
    V("STKEND",   0x5C65, 1,  K::address, "Address of the start of spare space"),
    V("BREG",     0x5C67, 1,  K::byte,    "Calculator's B register"),
    V("MEM",      0x5C68, 1,  K::address, "Address of the area used for the calculator's memory"),
    V("FLAGS2",   0x5C6A, 1,  K::byte,    "More flags"),
    V("DF_SZ",    0x5C6B, 1,  K::byte,    "Number of lines in the lower part of the screen"),
    V("S_TOP",    0x5C6C, 1,  K::word,    "Number of the top program line in automatic listings"),
    V("OLDPPC",   0x5C6E, 1,  K::word,    "Line number to which CONTINUE jumps"),
    V("OSPCC",    0x5C70, 1,  K::byte,    "Number within the line of the statement to which CONTINUE jumps"),
    V("FLAGX",    0x5C71, 1,  K::byte,    "Various flags"),
    V("STRLEN",   0x5C72, 1,  K::word,    "Length of the string type destination in assignment"),
    V("T_ADDR",   0x5C74, 1,  K::address, "Address of the next item in the syntax table"),
    V("SEED",     0x5C76, 1,  K::word,    "The seed for RND, set by RANDOMIZE"),
    V("FRAMES",   0x5C78, 1,  K::int24,   "Frame counter, incremented every 20 ms"),
    V("UDG",      0x5C7B, 1,  K::address, "Address of the first user-defined graphic"),
    V("COORDS_X", 0x5C7D, 1,  K::byte,    "X coordinate of the last point plotted"),
    V("COORDS_Y", 0x5C7E, 1,  K::byte,    "Y coordinate of the last point plotted"),
    V("P_POSN",   0x5C7F, 1,  K::byte,    "33 less than the column number of the printer position"),
    V("PR_CC",    0x5C80, 1,  K::address, "Address of the next position for LPRINT in the printer buffer"),
    V("ECHO_E",   0x5C82, 2,  K::byte,    "Column and line of the end of the input buffer"),
    V("DF_CC",    0x5C84, 1,  K::word,    "Address in the display file of the PRINT position"),
    V("DFCCL",    0x5C86, 1,  K::word,    "Like DF_CC, for the lower part of the screen"),
    V("S_POSN_X", 0x5C88, 1,  K::byte,    "33 less than the column number of the PRINT position"),
    V("S_POSN_Y", 0x5C89, 1,  K::byte,    "24 less than the line number of the PRINT position"),
    V("SPOSNL",   0x5C8A, 2,  K::byte,    "Like S_POSN, for the lower part of the screen"),
    V("SCR_CT",   0x5C8C, 1,  K::byte,    "Counts scrolls: one more than the scrolls done before stopping with scroll?"),
    V("ATTR_P",   0x5C8D, 1,  K::byte,    "Permanent current colours, as set by the colour statements"),
    V("MASK_P",   0x5C8E, 1,  K::byte,    "Used for transparent colours: a set bit takes the bit from the screen"),
    V("ATTR_T",   0x5C8F, 1,  K::byte,    "Temporary current colours"),
    V("MASK_T",   0x5C90, 1,  K::byte,    "Like MASK_P, but temporary"),
    V("P_FLAG",   0x5C91, 1,  K::byte,    "More flags, for printing"),
    V("MEMBOT",   0x5C92, 6,  K::number,  "Calculator's memory area for numbers that do not fit on its stack"),
    V("NMIADD",   0x5CB0, 1,  K::address, "Address of a user routine run on a non-maskable interrupt"),
    V("RAMTOP",   0x5CB2, 1,  K::word,    "Address of the last byte of the BASIC system area"),
    V("P_RAMT",   0x5CB4, 1,  K::word,    "Address of the last byte of physical RAM"),
    kEnd,
};

constexpr SystemVariable kInterface1[] = {
    V("FLAGS3",   0x5CB6, 1,  K::byte,    "Flags of the Interface 1 system"),
    V("VECTOR",   0x5CB7, 1,  K::address, "Address used to extend the BASIC interpreter"),
    V("SBRT",     0x5CB9, 10, K::byte,    "Routine that calls the main ROM from the shadow ROM"),
    V("BAUD",     0x5CC3, 1,  K::word,    "Timing constant of the RS232 baud rate"),
    V("NTSTAT",   0x5CC5, 1,  K::byte,    "Own network station number"),
    V("IOBORD",   0x5CC6, 1,  K::byte,    "Border colour used during input and output"),
    V("SER_FL",   0x5CC7, 2,  K::byte,    "Work area of the RS232 input"),
    V("SECTOR",   0x5CC9, 1,  K::word,    "Work area of the microdrive"),
    V("CHADD_",   0x5CCB, 1,  K::word,    "Temporary store of CH_ADD"),
    V("NTRESP",   0x5CCD, 1,  K::byte,    "Store of the network response code"),
    V("NTDEST",   0x5CCE, 1,  K::byte,    "Destination station of the network buffer"),
    V("NTSRCE",   0x5CCF, 1,  K::byte,    "Source station of the network buffer"),
    V("NTNUMB",   0x5CD0, 1,  K::word,    "Block number of the network buffer"),
    V("NTTYPE",   0x5CD2, 1,  K::byte,    "Packet type of the network buffer"),
    V("NTLEN",    0x5CD3, 1,  K::byte,    "Data length of the network buffer"),
    V("NTDCS",    0x5CD4, 1,  K::byte,    "Data checksum of the network buffer"),
    V("NTCHS",    0x5CD5, 1,  K::byte,    "Header checksum of the network buffer"),
    V("D_STR1",   0x5CD6, 1,  K::word,    "Drive number of the first file specifier"),
    V("S_STR1",   0x5CD8, 1,  K::byte,    "Stream number of the first file specifier"),
    V("L_STR1",   0x5CD9, 1,  K::byte,    "Device type of the first file specifier"),
    V("N_STR1",   0x5CDA, 1,  K::word,    "Length of the file name of the first file specifier"),
    V("N_STR1AD", 0x5CDC, 1,  K::address, "Address of the file name of the first file specifier"),
    V("D_STR2",   0x5CDE, 1,  K::word,    "Drive number of the second file specifier"),
    V("S_STR2",   0x5CE0, 1,  K::byte,    "Stream number of the second file specifier"),
    V("L_STR2",   0x5CE1, 1,  K::byte,    "Device type of the second file specifier"),
    V("N_STR2",   0x5CE2, 1,  K::word,    "Length of the file name of the second file specifier"),
    V("N_STR2AD", 0x5CE4, 1,  K::address, "Address of the file name of the second file specifier"),
    V("HD_00",    0x5CE6, 1,  K::byte,    "File type of the header in use"),
    V("HD_0B",    0x5CE7, 1,  K::word,    "Data length of the header in use"),
    V("HD_0D",    0x5CE9, 1,  K::address, "Start address of the header in use"),
    V("HD_0F",    0x5CEB, 1,  K::word,    "Program length of the header in use"),
    V("HD_11",    0x5CED, 1,  K::word,    "Auto-start line number of the header in use"),
    V("COPIES",   0x5CEF, 1,  K::byte,    "Number of copies SAVE makes on a microdrive"),
    kEnd,
};

constexpr SystemVariable kSpectrum128[] = {
    V("SWAP",     0x5B00, 20, K::byte,    "Routine that swaps the ROMs"),
    V("YOUNGER",  0x5B14, 9,  K::byte,    "Routine that returns to the other ROM"),
    V("ONERR",    0x5B1D, 18, K::byte,    "Routine that handles errors across the ROMs"),
    V("PIN",      0x5B2F, 5,  K::byte,    "RS232 input routine"),
    V("POUT",     0x5B34, 22, K::byte,    "RS232 output routine"),
    V("POUT2",    0x5B4A, 14, K::byte,    "RS232 output of a token"),
    V("TARGET",   0x5B58, 1,  K::word,    "Address of the routine to call in the other ROM"),
    V("RETADDR",  0x5B5A, 1,  K::word,    "Return address in the other ROM"),
    V("BANK_M",   0x5B5C, 1,  K::byte,    "Copy of the last byte written to the paging port"),
    V("RAMRST",   0x5B5D, 1,  K::byte,    "RST 8 instruction used by the editor"),
    V("RAMERR",   0x5B5E, 1,  K::byte,    "Error number passed from the editor"),
    V("BAUD",     0x5B5F, 1,  K::word,    "Timing constant of the RS232 baud rate"),
    V("SERFL",    0x5B61, 2,  K::byte,    "Flag and byte of the RS232 input"),
    V("COL",      0x5B63, 1,  K::byte,    "Current column of the RS232 printer"),
    V("WIDTH",    0x5B64, 1,  K::byte,    "Width of the RS232 printer in columns"),
    V("TVPARS",   0x5B65, 1,  K::byte,    "Number of parameters expected by RS232 control codes"),
    V("FLAGS3",   0x5B66, 1,  K::byte,    "Flags of the 128 BASIC system"),
    V("N_STR1",   0x5B67, 10, K::byte,    "Name of the file on the RAM disk"),
    V("HD_00",    0x5B71, 1,  K::byte,    "File type of the RAM disk header"),
    V("HD_0B",    0x5B72, 2,  K::byte,    "Data length of the RAM disk header"),
    V("HD_0D",    0x5B74, 2,  K::byte,    "Start address of the RAM disk header"),
    V("HD_0F",    0x5B76, 2,  K::byte,    "Program length of the RAM disk header"),
    V("HD_11",    0x5B78, 2,  K::byte,    "Auto-start line of the RAM disk header"),
    V("SC_00",    0x5B7A, 1,  K::byte,    "File type of the RAM disk catalogue entry"),
    V("SC_0B",    0x5B7B, 2,  K::byte,    "Data length of the RAM disk catalogue entry"),
    V("SC_0D",    0x5B7D, 2,  K::byte,    "Start address of the RAM disk catalogue entry"),
    V("SC_0F",    0x5B7F, 2,  K::byte,    "Program length of the RAM disk catalogue entry"),
    V("OLDSP",    0x5B81, 1,  K::address, "Stack pointer saved while the temporary stack is in use"),
    V("SFNEXT",   0x5B83, 1,  K::address, "End of the RAM disk catalogue"),
    V("ROW01",    0x5B88, 1,  K::byte,    "Keypad rows 0 and 1"),
    V("ROW23",    0x5B89, 1,  K::byte,    "Keypad rows 2 and 3"),
    V("ROW45",    0x5B8A, 1,  K::byte,    "Keypad rows 4 and 5"),
    V("SYNRET",   0x5B8B, 1,  K::address, "Return address of the syntax checker"),
    V("LASTV",    0x5B8D, 1,  K::number,  "Last value printed by the calculator"),
    V("RNLINE",   0x5B92, 1,  K::address, "Address of the line being renumbered"),
    V("RNFIRST",  0x5B94, 1,  K::word,    "First line number of a renumbering"),
    V("RNSTEP",   0x5B96, 1,  K::word,    "Step of a renumbering"),
    V("STRIP1",   0x5B98, 32, K::byte,    "Strip of bytes used by the menus"),
    V("TSTACK",   0x5BFF, 1,  K::byte,    "Top of the temporary stack"),
    kEnd,
};

constexpr SystemVariable kPlus3[] = {
    V("SWAP",     0x5B00, 16, K::byte,    "Routine that swaps the ROMs"),
    V("STOO",     0x5B10, 17, K::byte,    "Routine that calls ROM 0 from ROM 1"),
    V("YOUNGER",  0x5B21, 9,  K::byte,    "Routine that returns to the other ROM"),
    V("REGNUOY",  0x5B2A, 16, K::byte,    "Routine that pages in ROM 1"),
    V("ONERR",    0x5B3A, 24, K::byte,    "Routine that handles errors across the ROMs"),
    V("OLDHL",    0x5B52, 1,  K::word,    "HL saved while the ROMs are swapped"),
    V("OLDBC",    0x5B54, 1,  K::word,    "BC saved while the ROMs are swapped"),
    V("OLDAF",    0x5B56, 1,  K::word,    "AF saved while the ROMs are swapped"),
    V("TARGET",   0x5B58, 1,  K::word,    "Address of the routine to call in the other ROM"),
    V("RETADDR",  0x5B5A, 1,  K::word,    "Return address in the other ROM"),
    V("BANKM",    0x5B5C, 1,  K::byte,    "Copy of the last byte written to the paging port 7FFD"),
    V("RAMRST",   0x5B5D, 1,  K::byte,    "RST 8 instruction used by the editor"),
    V("RAMERR",   0x5B5E, 1,  K::byte,    "Error number passed from the editor"),
    V("BAUD",     0x5B5F, 1,  K::word,    "Timing constant of the RS232 baud rate"),
    V("SERFL",    0x5B61, 1,  K::word,    "Flag and byte of the RS232 input"),
    V("COL",      0x5B63, 1,  K::byte,    "Current column of the RS232 printer"),
    V("WIDTH",    0x5B64, 1,  K::byte,    "Width of the RS232 printer in columns"),
    V("TVPARS",   0x5B65, 1,  K::byte,    "Number of parameters expected by RS232 control codes"),
    V("FLAGS3",   0x5B66, 1,  K::byte,    "Flags of the +3 BASIC system"),
    V("BANK678",  0x5B67, 1,  K::byte,    "Copy of the last byte written to the paging port 1FFD"),
    V("XLOC",     0x5B68, 1,  K::byte,    "Column of the menu cursor"),
    V("YLOC",     0x5B69, 1,  K::byte,    "Row of the menu cursor"),
    V("OLDSP",    0x5B6A, 1,  K::word,    "Stack pointer saved while the temporary stack is in use"),
    V("SYNRET",   0x5B6C, 1,  K::word,    "Return address of the syntax checker"),
    V("LASTV",    0x5B6E, 5,  K::byte,    "Last value printed by the calculator"),
    V("RCLINE",   0x5B73, 1,  K::word,    "Line being renumbered"),
    V("RCSTART",  0x5B75, 1,  K::word,    "First line number of a renumbering"),
    V("RCSTEP",   0x5B77, 1,  K::word,    "Step of a renumbering"),
    V("LODDRV",   0x5B79, 1,  K::byte,    "Drive LOAD, VERIFY and MERGE use by default"),
    V("SAVDRV",   0x5B7A, 1,  K::byte,    "Drive SAVE uses by default"),
    V("DUMPLF",   0x5B7B, 1,  K::byte,    "Line feed units of a screen copy to the printer"),
    V("STRIP1",   0x5B7C, 8,  K::byte,    "First strip of bytes used by the menus"),
    V("STRIP2",   0x5B84, 8,  K::byte,    "Second strip of bytes used by the menus"),
    V("TSTACK",   0x5BFF, 1,  K::byte,    "Top of the temporary stack"),
    kEnd,
};

constexpr SystemVariable kZX80[] = {
    V("ERR_NR",   0x4000, 1,  K::byte,    "One less than the report code"),
    V("FLAGS",    0x4001, 1,  K::byte,    "Various flags controlling the BASIC system"),
    V("PPC",      0x4002, 1,  K::word,    "Line number of the statement being executed"),
    V("P_PTR",    0x4004, 1,  K::address, "Position in the RAM of the current K or L cursor"),
    V("E_PPC",    0x4006, 1,  K::word,    "Number of the current line (with the program cursor)"),
    V("VARS",     0x4008, 1,  K::address, "Address of the variables"),
    V("E_LINE",   0x400A, 1,  K::address, "Address of the line being edited"),
    V("D_FILE",   0x400C, 1,  K::address, "Address of the display file"),
    V("DF_EA",    0x400E, 1,  K::address, "Address of the start of the lower part of the screen"),
    V("DF_END",   0x4010, 1,  K::address, "Address of the end of the display file"),
    V("DF_SZ",    0x4012, 1,  K::byte,    "Number of lines in the lower part of the screen"),
    V("S_TOP",    0x4013, 1,  K::word,    "Number of the top program line in automatic listings"),
    V("X_PTR",    0x4015, 1,  K::address, "Address of the character before the syntax error marker"),
    V("OLDPPC",   0x4017, 1,  K::word,    "Line number to which CONTINUE jumps"),
    V("FLAGX",    0x4019, 1,  K::byte,    "Various flags"),
    V("T_ADDR",   0x401A, 1,  K::address, "Address of the next item in the syntax table"),
    V("SEED",     0x401C, 1,  K::word,    "The seed for RND, set by RANDOMISE"),
    V("FRAMES",   0x401E, 1,  K::word,    "Frame counter"),
    V("DEST",     0x4020, 1,  K::address, "Address of the variable in assignment"),
    V("RESULT",   0x4022, 1,  K::word,    "Value of the last expression evaluated"),
    V("S_POSN_X", 0x4024, 1,  K::byte,    "Column number of the PRINT position"),
    V("S_POSN_Y", 0x4025, 1,  K::byte,    "Line number of the PRINT position"),
    V("CH_ADD",   0x4026, 1,  K::address, "Address of the next character to be interpreted"),
    V("PROG",     0x4028, 1,  K::byte,    "Start of the BASIC program"),
    kEnd,
};

constexpr SystemVariable kZX81[] = {
    V("ERR_NR",   0x4000, 1,  K::byte,    "One less than the report code"),
    V("FLAGS",    0x4001, 1,  K::byte,    "Various flags controlling the BASIC system"),
    V("ERR_SP",   0x4002, 1,  K::word,    "Address of the first item on the machine stack after GOSUB returns"),
    V("RAMTOP",   0x4004, 1,  K::word,    "Address of the first byte above the BASIC system area"),
    V("MODE",     0x4006, 1,  K::byte,    "Specifies K, L, F or G cursor"),
    V("PPC",      0x4007, 1,  K::word,    "Line number of the statement being executed"),
    V("VERSN",    0x4009, 1,  K::byte,    "0 identifies ZX81 BASIC in saved programs"),
    V("E_PPC",    0x400A, 1,  K::word,    "Number of the current line (with the program cursor)"),
    V("D_FILE",   0x400C, 1,  K::address, "Address of the display file"),
    V("DF_CC",    0x400E, 1,  K::address, "Address of the PRINT position in the display file"),
    V("VARS",     0x4010, 1,  K::address, "Address of the variables"),
    V("DEST",     0x4012, 1,  K::address, "Address of the variable in assignment"),
    V("E_LINE",   0x4014, 1,  K::address, "Address of the line being edited"),
    V("CH_ADD",   0x4016, 1,  K::address, "Address of the next character to be interpreted"),
    V("X_PTR",    0x4018, 1,  K::address, "Address of the character before the syntax error marker"),
    V("STKBOT",   0x401A, 1,  K::address, "Address of the bottom of the calculator stack"),
    V("STKEND",   0x401C, 1,  K::address, "Address of the end of the calculator stack"),
    V("BERG",     0x401E, 1,  K::byte,    "Calculator's B register"),
    V("MEM",      0x401F, 1,  K::address, "Address of the area used for the calculator's memory"),
    V("NotUsed1", 0x4021, 1,  K::byte,    ""),
    V("DF_SZ",    0x4022, 1,  K::byte,    "Number of lines in the lower part of the screen"),
    V("S_TOP",    0x4023, 1,  K::word,    "Number of the top program line in automatic listings"),
    V("LAST_K",   0x4025, 2,  K::byte,    "Shows which keys are pressed"),
    V("DEBOUNCE", 0x4027, 1,  K::byte,    "Debounce status of the keyboard"),
    V("MARGIN",   0x4028, 1,  K::byte,    "Number of blank lines above or below the picture"),
    V("NXTLIN",   0x4029, 1,  K::address, "Address of the next program line to be executed"),
    V("OLDPPC",   0x402B, 1,  K::word,    "Line number to which CONT jumps"),
    V("FLAGX",    0x402D, 1,  K::byte,    "Various flags"),
    V("STRLEN",   0x402E, 1,  K::word,    "Length of the string type destination in assignment"),
    V("T_ADDR",   0x4030, 1,  K::address, "Address of the next item in the syntax table"),
    V("SEED",     0x4032, 1,  K::word,    "The seed for RND, set by RAND"),
    V("FRAMES",   0x4034, 1,  K::word,    "Counts the frames displayed; bit 15 is 1 unless PAUSE runs"),
    V("COORDS_X", 0x4036, 1,  K::byte,    "X coordinate of the last point plotted"),
    V("COORDS_Y", 0x4037, 1,  K::byte,    "Y coordinate of the last point plotted"),
    V("PR_CC",    0x4038, 1,  K::byte,    "Less significant byte of the LPRINT position in the printer buffer"),
    V("S_POSN_X", 0x4039, 1,  K::byte,    "Column number of the PRINT position"),
    V("S_POSN_Y", 0x403A, 1,  K::byte,    "Line number of the PRINT position"),
    V("CDFLAG",   0x403B, 1,  K::byte,    "Flags for FAST and SLOW mode"),
    V("PRBUFF",   0x403C, 33, K::byte,    "Printer buffer"),
    V("MEMBOT",   0x405D, 6,  K::number,  "Calculator's memory area for numbers that do not fit on its stack"),
    V("NotUsed2", 0x407B, 2,  K::byte,    ""),
    V("PROG",     0x407D, 1,  K::byte,    "Start of the BASIC program"),
    kEnd,
};

constexpr SystemVariable kJupiterACE[] = {
    V("FP_WS",    0x3C00, 19, K::byte,    "Work space of the floating-point words"),
    V("LISTS",    0x3C13, 5,  K::byte,    "Work space of LIST and EDIT"),
    V("RAM",      0x3C18, 1,  K::word,    "First address past the last address of RAM"),
    V("HOLD",     0x3C1A, 1,  K::address, "Address of the latest character held in the pad by a formatted output word"),
    V("SCRAPS",   0x3C1C, 1,  K::address, "Work space used by the input buffer"),
    V("INSCRN",   0x3C1E, 1,  K::address, "Start of the current logical line in the input buffer"),
    V("CURSOR",   0x3C20, 1,  K::address, "Position of the cursor in the input buffer"),
    V("ENDBUF",   0x3C22, 1,  K::address, "End of the current logical line in the input buffer"),
    V("L_HALF",   0x3C24, 1,  K::address, "Start of the input buffer"),
    V("KEYCOD",   0x3C26, 1,  K::byte,    "Code of the last key pressed"),
    V("KEYCNT",   0x3C27, 1,  K::byte,    "Used by the keyboard repeat"),
    V("STATIN",   0x3C28, 1,  K::byte,    "Status of the input and the cursor mode"),
    V("EXWRCH",   0x3C29, 1,  K::address, "Address of a routine that replaces the normal character output"),
    V("FRAMES",   0x3C2B, 1,  K::int32,   "Frame counter, incremented every 20 ms"),
    V("XCOORD",   0x3C2F, 1,  K::byte,    "X coordinate of the last point plotted"),
    V("YCOORD",   0x3C30, 1,  K::byte,    "Y coordinate of the last point plotted"),
    V("CURRENT",  0x3C31, 1,  K::address, "Address of the current vocabulary"),
    V("CONTEXT",  0x3C33, 1,  K::address, "Address of the context vocabulary"),
    V("VOCLNK",   0x3C35, 1,  K::address, "Address of the vocabulary link of the newest vocabulary"),
    V("STKBOT",   0x3C37, 1,  K::address, "Address of the bottom of the data stack"),
    V("DICT",     0x3C39, 1,  K::address, "Address of the length field of the newest word, while it is being defined"),
    V("SPARE",    0x3C3B, 1,  K::address, "Address of the first byte past the top of the data stack"),
    V("ERR_NO",   0x3C3D, 1,  K::byte,    "Number of the last error, 255 when none"),
    V("FLAGS",    0x3C3E, 1,  K::byte,    "Various flags of the Forth system"),
    V("BASE",     0x3C3F, 1,  K::byte,    "Number base used for number input and output"),
    kEnd,
};
// clang-format on

static_assert(std::size(kSpectrum48) == 70 + 1);
static_assert(std::size(kInterface1) == 33 + 1);
static_assert(std::size(kSpectrum128) == 39 + 1);
static_assert(std::size(kPlus3) == 34 + 1);
static_assert(std::size(kZX80) == 24 + 1);
static_assert(std::size(kZX81) == 42 + 1);
static_assert(std::size(kJupiterACE) == 25 + 1);

} // namespace

namespace sysvars
{
const SystemVariable* Spectrum48Table()
{
    return kSpectrum48;
}
const SystemVariable* Interface1Table()
{
    return kInterface1;
}
const SystemVariable* Spectrum128Table()
{
    return kSpectrum128;
}
const SystemVariable* Plus3Table()
{
    return kPlus3;
}
const SystemVariable* ZX80Table()
{
    return kZX80;
}
const SystemVariable* ZX81Table()
{
    return kZX81;
}
const SystemVariable* JupiterACETable()
{
    return kJupiterACE;
}
} // namespace sysvars

namespace
{

struct TableSet
{
    SystemVariableSet id;
    const SystemVariable* own;
    const SystemVariable* extended; // the 48K table a 128 or +3 table adds to
    bool interface1;                // whether an attached Interface 1 adds its table
};

// clang-format off
constexpr std::array<TableSet, 7> kTableSets = {{
    {SystemVariableSet::none,        nullptr,      nullptr,     false},
    {SystemVariableSet::spectrum48,  kSpectrum48,  nullptr,     true},
    {SystemVariableSet::spectrum128, kSpectrum128, kSpectrum48, true},
    {SystemVariableSet::plus3,       kPlus3,       kSpectrum48, false},
    {SystemVariableSet::zx80,        kZX80,        nullptr,     false},
    {SystemVariableSet::zx81,        kZX81,        nullptr,     false},
    {SystemVariableSet::jupiter_ace, kJupiterACE,  nullptr,     false},
}};
// clang-format on
static_assert(IsKeyedByPosition(kTableSets), "row n must list system-variable set n");

} // namespace

void GetSystemVariableTables(MachineModel model, uint32_t attached_mask,
                             const SystemVariable*& first, const SystemVariable*& second,
                             const SystemVariable*& third)
{
    constexpr uint32_t kInterface1Bit = PeripheralBit(PeripheralId::interface1);
    const bool interface1 = (attached_mask & kInterface1Bit) != 0;
    first = nullptr;
    second = nullptr;
    third = nullptr;
    const TableSet& set = kTableSets[static_cast<size_t>(Traits(model).system_variables)];
    first = set.own;
    second = set.extended;
    // Interface 1's table comes after the model's own, on the models whose row takes it.
    if (interface1 && set.interface1)
        (second == nullptr ? second : third) = kInterface1;
}

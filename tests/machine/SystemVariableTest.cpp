#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "machine/SystemVariable.h"

namespace
{

std::vector<SystemVariable> Rows(const SystemVariable* table)
{
    std::vector<SystemVariable> rows;
    for (; table->address != 0; ++table)
        rows.push_back(*table);
    // The end row is empty throughout.
    EXPECT_TRUE(table->name.empty());
    EXPECT_EQ(table->Packed(), 0u);
    return rows;
}

const SystemVariable* Find(const SystemVariable* table, std::string_view name)
{
    for (; table->address != 0; ++table)
        if (table->name == name)
            return table;
    return nullptr;
}

struct Table
{
    const char* name;
    const SystemVariable* rows;
    size_t count;
};

const Table kTables[] = {
    {"48K", sysvars::Spectrum48Table(), 70},
    {"Interface 1", sysvars::Interface1Table(), 33},
    {"128", sysvars::Spectrum128Table(), 39},
    {"+2A/+3", sysvars::Plus3Table(), 34},
    {"ZX80", sysvars::ZX80Table(), 24},
    {"ZX81", sysvars::ZX81Table(), 42},
    {"Jupiter ACE", sysvars::JupiterACETable(), 25},
};

// Every row as the machines' manuals lay the variables out: name, address in hex, then the count
// and a letter for the kind (b byte, w word, a address, t 24-bit, q 32-bit, f floating point).
struct Layout
{
    const char* name;
    const SystemVariable* rows;
    size_t count;
    const char* text;
};

const Layout kLayouts[] = {
    {"48K", sysvars::Spectrum48Table(), 70,
     "KSTATE 5C00 8b LAST_K 5C08 1b REPDEL 5C09 1b REPPER 5C0A 1b DEFADD 5C0B 1a K_DATA 5C0D 1b "
     "TVDATA 5C0E 2b STRMS 5C10 19w CHARS 5C36 1a RASP 5C38 1b PIP 5C39 1b ERR_NR 5C3A 1b "
     "FLAGS 5C3B 1b TV_FLAG 5C3C 1b ERR_SP 5C3D 1a LIST_SP 5C3F 1a MODE 5C41 1b NEWPPC 5C42 1w "
     "NSPPC 5C44 1b PPC 5C45 1w SUBPPC 5C47 1b BORDCR 5C48 1b E_PPC 5C49 1w VARS 5C4B 1a "
     "DEST 5C4D 1a CHANS 5C4F 1a CURCHL 5C51 1a PROG 5C53 1a NXTLIN 5C55 1a DATADD 5C57 1a "
     "E_LINE 5C59 1a K_CUR 5C5B 1a CH_ADD 5C5D 1a X_PTR 5C5F 1a WORKSP 5C61 1a STKBOT 5C63 1a "
     "STKEND 5C65 1a BREG 5C67 1b MEM 5C68 1a FLAGS2 5C6A 1b DF_SZ 5C6B 1b S_TOP 5C6C 1w "
     "OLDPPC 5C6E 1w OSPCC 5C70 1b FLAGX 5C71 1b STRLEN 5C72 1w T_ADDR 5C74 1a SEED 5C76 1w "
     "FRAMES 5C78 1t UDG 5C7B 1a COORDS_X 5C7D 1b COORDS_Y 5C7E 1b P_POSN 5C7F 1b PR_CC 5C80 1a "
     "ECHO_E 5C82 2b DF_CC 5C84 1w DFCCL 5C86 1w S_POSN_X 5C88 1b S_POSN_Y 5C89 1b SPOSNL 5C8A 2b "
     "SCR_CT 5C8C 1b ATTR_P 5C8D 1b MASK_P 5C8E 1b ATTR_T 5C8F 1b MASK_T 5C90 1b P_FLAG 5C91 1b "
     "MEMBOT 5C92 6f NMIADD 5CB0 1a RAMTOP 5CB2 1w P_RAMT 5CB4 1w"},
    {"Interface 1", sysvars::Interface1Table(), 33,
     "FLAGS3 5CB6 1b VECTOR 5CB7 1a SBRT 5CB9 10b BAUD 5CC3 1w NTSTAT 5CC5 1b IOBORD 5CC6 1b "
     "SER_FL 5CC7 2b SECTOR 5CC9 1w CHADD_ 5CCB 1w NTRESP 5CCD 1b NTDEST 5CCE 1b NTSRCE 5CCF 1b "
     "NTNUMB 5CD0 1w NTTYPE 5CD2 1b NTLEN 5CD3 1b NTDCS 5CD4 1b NTCHS 5CD5 1b D_STR1 5CD6 1w "
     "S_STR1 5CD8 1b L_STR1 5CD9 1b N_STR1 5CDA 1w N_STR1AD 5CDC 1a D_STR2 5CDE 1w S_STR2 5CE0 1b "
     "L_STR2 5CE1 1b N_STR2 5CE2 1w N_STR2AD 5CE4 1a HD_00 5CE6 1b HD_0B 5CE7 1w HD_0D 5CE9 1a "
     "HD_0F 5CEB 1w HD_11 5CED 1w COPIES 5CEF 1b"},
    {"128", sysvars::Spectrum128Table(), 39,
     "SWAP 5B00 20b YOUNGER 5B14 9b ONERR 5B1D 18b PIN 5B2F 5b POUT 5B34 22b POUT2 5B4A 14b "
     "TARGET 5B58 1w RETADDR 5B5A 1w BANK_M 5B5C 1b RAMRST 5B5D 1b RAMERR 5B5E 1b BAUD 5B5F 1w "
     "SERFL 5B61 2b COL 5B63 1b WIDTH 5B64 1b TVPARS 5B65 1b FLAGS3 5B66 1b N_STR1 5B67 10b "
     "HD_00 5B71 1b HD_0B 5B72 2b HD_0D 5B74 2b HD_0F 5B76 2b HD_11 5B78 2b SC_00 5B7A 1b "
     "SC_0B 5B7B 2b SC_0D 5B7D 2b SC_0F 5B7F 2b OLDSP 5B81 1a SFNEXT 5B83 1a ROW01 5B88 1b "
     "ROW23 5B89 1b ROW45 5B8A 1b SYNRET 5B8B 1a LASTV 5B8D 1f RNLINE 5B92 1a RNFIRST 5B94 1w "
     "RNSTEP 5B96 1w STRIP1 5B98 32b TSTACK 5BFF 1b"},
    {"+2A/+3", sysvars::Plus3Table(), 34,
     "SWAP 5B00 16b STOO 5B10 17b YOUNGER 5B21 9b REGNUOY 5B2A 16b ONERR 5B3A 24b OLDHL 5B52 1w "
     "OLDBC 5B54 1w OLDAF 5B56 1w TARGET 5B58 1w RETADDR 5B5A 1w BANKM 5B5C 1b RAMRST 5B5D 1b "
     "RAMERR 5B5E 1b BAUD 5B5F 1w SERFL 5B61 1w COL 5B63 1b WIDTH 5B64 1b TVPARS 5B65 1b "
     "FLAGS3 5B66 1b BANK678 5B67 1b XLOC 5B68 1b YLOC 5B69 1b OLDSP 5B6A 1w SYNRET 5B6C 1w "
     "LASTV 5B6E 5b RCLINE 5B73 1w RCSTART 5B75 1w RCSTEP 5B77 1w LODDRV 5B79 1b SAVDRV 5B7A 1b "
     "DUMPLF 5B7B 1b STRIP1 5B7C 8b STRIP2 5B84 8b TSTACK 5BFF 1b"},
    {"ZX80", sysvars::ZX80Table(), 24,
     "ERR_NR 4000 1b FLAGS 4001 1b PPC 4002 1w P_PTR 4004 1a E_PPC 4006 1w VARS 4008 1a "
     "E_LINE 400A 1a D_FILE 400C 1a DF_EA 400E 1a DF_END 4010 1a DF_SZ 4012 1b S_TOP 4013 1w "
     "X_PTR 4015 1a OLDPPC 4017 1w FLAGX 4019 1b T_ADDR 401A 1a SEED 401C 1w FRAMES 401E 1w "
     "DEST 4020 1a RESULT 4022 1w S_POSN_X 4024 1b S_POSN_Y 4025 1b CH_ADD 4026 1a PROG 4028 1b"},
    {"ZX81", sysvars::ZX81Table(), 42,
     "ERR_NR 4000 1b FLAGS 4001 1b ERR_SP 4002 1w RAMTOP 4004 1w MODE 4006 1b PPC 4007 1w "
     "VERSN 4009 1b E_PPC 400A 1w D_FILE 400C 1a DF_CC 400E 1a VARS 4010 1a DEST 4012 1a "
     "E_LINE 4014 1a CH_ADD 4016 1a X_PTR 4018 1a STKBOT 401A 1a STKEND 401C 1a BERG 401E 1b "
     "MEM 401F 1a NotUsed1 4021 1b DF_SZ 4022 1b S_TOP 4023 1w LAST_K 4025 2b DEBOUNCE 4027 1b "
     "MARGIN 4028 1b NXTLIN 4029 1a OLDPPC 402B 1w FLAGX 402D 1b STRLEN 402E 1w T_ADDR 4030 1a "
     "SEED 4032 1w FRAMES 4034 1w COORDS_X 4036 1b COORDS_Y 4037 1b PR_CC 4038 1b "
     "S_POSN_X 4039 1b S_POSN_Y 403A 1b CDFLAG 403B 1b PRBUFF 403C 33b MEMBOT 405D 6f "
     "NotUsed2 407B 2b PROG 407D 1b"},
    {"Jupiter ACE", sysvars::JupiterACETable(), 25,
     "FP_WS 3C00 19b LISTS 3C13 5b RAM 3C18 1w HOLD 3C1A 1a SCRAPS 3C1C 1a INSCRN 3C1E 1a "
     "CURSOR 3C20 1a ENDBUF 3C22 1a L_HALF 3C24 1a KEYCOD 3C26 1b KEYCNT 3C27 1b STATIN 3C28 1b "
     "EXWRCH 3C29 1a FRAMES 3C2B 1q XCOORD 3C2F 1b YCOORD 3C30 1b CURRENT 3C31 1a CONTEXT 3C33 1a "
     "VOCLNK 3C35 1a STKBOT 3C37 1a DICT 3C39 1a SPARE 3C3B 1a ERR_NO 3C3D 1b FLAGS 3C3E 1b "
     "BASE 3C3F 1b"},
};

TEST(SystemVariableTest, EveryRowAsDocumented)
{
    const std::string kinds = "bwatqf";
    for (const Layout& layout : kLayouts)
    {
        SCOPED_TRACE(layout.name);
        const auto rows = Rows(layout.rows);
        std::istringstream text(layout.text);
        std::string name;
        std::string address;
        std::string count_and_kind;
        size_t index = 0;
        while (text >> name >> address >> count_and_kind)
        {
            SCOPED_TRACE(name);
            ASSERT_LT(index, rows.size());
            const SystemVariable& row = rows[index++];
            EXPECT_EQ(row.name, name);
            EXPECT_EQ(row.address, std::stoul(address, nullptr, 16));
            EXPECT_EQ(row.count, std::stoul(count_and_kind));
            EXPECT_EQ(static_cast<size_t>(row.kind), kinds.find(count_and_kind.back()));
            // Only the ZX81's two unused blocks go without a description.
            EXPECT_EQ(row.description.empty(), name.starts_with("NotUsed"));
        }
        EXPECT_EQ(index, layout.count);
        EXPECT_EQ(rows.size(), layout.count);
    }
}

// A mistyped address or count shows up as two variables sharing bytes.
TEST(SystemVariableTest, RowsAreNamedAndLaidOutWithoutOverlap)
{
    for (const Table& table : kTables)
    {
        SCOPED_TRACE(table.name);
        const auto rows = Rows(table.rows);
        ASSERT_EQ(rows.size(), table.count);
        uint32_t end = 0;
        for (const SystemVariable& row : rows)
        {
            SCOPED_TRACE(std::string(row.name));
            EXPECT_FALSE(row.name.empty());
            EXPECT_GE(row.count, 1u);
            EXPECT_GE(row.address, end);
            end = uint32_t{row.address} + row.SizeInBytes();
            if (!row.name.starts_with("NotUsed"))
            {
                EXPECT_FALSE(row.description.empty());
            }
        }
    }
}

TEST(SystemVariableTest, WidthsAndPackedValues)
{
    const SystemVariable* strms = Find(sysvars::Spectrum48Table(), "STRMS");
    ASSERT_NE(strms, nullptr);
    EXPECT_EQ(strms->address, 0x5C10);
    EXPECT_EQ(strms->SizeInBytes(), 38u);

    const SystemVariable* membot = Find(sysvars::Spectrum48Table(), "MEMBOT");
    ASSERT_NE(membot, nullptr);
    EXPECT_EQ(membot->kind, SystemVariableKind::number);
    EXPECT_EQ(membot->SizeInBytes(), 30u);

    const SystemVariable* frames48 = Find(sysvars::Spectrum48Table(), "FRAMES");
    const SystemVariable* frames_ace = Find(sysvars::JupiterACETable(), "FRAMES");
    ASSERT_NE(frames48, nullptr);
    ASSERT_NE(frames_ace, nullptr);
    EXPECT_EQ(frames48->SizeInBytes(), 3u);
    EXPECT_EQ(frames_ace->SizeInBytes(), 4u);

    const SystemVariable* e_ppc = Find(sysvars::Spectrum48Table(), "E_PPC");
    ASSERT_NE(e_ppc, nullptr);
    EXPECT_EQ(e_ppc->Packed(), (uint64_t{1} << 32) | (uint64_t{1} << 16) | 0x5C49u);

    EXPECT_EQ(Find(sysvars::Spectrum48Table(), "KSTATE")->description,
              "Used in reading the keyboard");
    EXPECT_EQ(Find(sysvars::Spectrum48Table(), "LAST_K")->description, "Stores newly pressed key");
    EXPECT_EQ(Find(sysvars::Spectrum48Table(), "FLAGS3"), nullptr);
}

TEST(SystemVariableTest, TablesChosenByModelAndInterface1)
{
    const SystemVariable* s48 = sysvars::Spectrum48Table();
    const SystemVariable* if1 = sysvars::Interface1Table();
    const SystemVariable* s128 = sysvars::Spectrum128Table();
    const SystemVariable* p3 = sysvars::Plus3Table();
    constexpr uint32_t kIF1 = 1u << 4;
    constexpr uint32_t kOthers = ~kIF1;
    struct Case
    {
        const char* name;
        MachineModel model;
        uint32_t mask;
        const SystemVariable* tables[3];
    };
    const Case cases[] = {
        {"16K", MachineModel::spectrum16, 0, {s48, nullptr, nullptr}},
        {"48K with Interface 1", MachineModel::spectrum48, kIF1, {s48, if1, nullptr}},
        {"48K, other devices", MachineModel::spectrum48, kOthers, {s48, nullptr, nullptr}},
        {"128", MachineModel::spectrum128, 0, {s128, s48, nullptr}},
        {"+2 with Interface 1", MachineModel::plus2, kIF1, {s128, s48, if1}},
        {"+2A never Interface 1", MachineModel::plus2a, kIF1, {p3, s48, nullptr}},
        {"+3 never Interface 1", MachineModel::plus3, 0xFFFFFFFFu, {p3, s48, nullptr}},
        {"ZX80", MachineModel::zx80, kIF1, {sysvars::ZX80Table(), nullptr, nullptr}},
        {"ZX81", MachineModel::zx81, 0, {sysvars::ZX81Table(), nullptr, nullptr}},
        {"Jupiter ACE",
         MachineModel::jupiter_ace,
         0,
         {sysvars::JupiterACETable(), nullptr, nullptr}},
        {"no model", MachineModel::none, kIF1, {nullptr, nullptr, nullptr}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Stale pointers from an earlier call must not survive.
        const SystemVariable* first = s48;
        const SystemVariable* second = s48;
        const SystemVariable* third = s48;
        GetSystemVariableTables(c.model, c.mask, first, second, third);
        EXPECT_EQ(first, c.tables[0]);
        EXPECT_EQ(second, c.tables[1]);
        EXPECT_EQ(third, c.tables[2]);
    }
}

} // namespace

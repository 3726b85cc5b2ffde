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

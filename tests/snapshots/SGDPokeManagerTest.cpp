// POK trainer files read against a machine: the records, the faults that stop the parse and those
// that only make a trainer invalid, the numbers as strtol reads them, the bytes found in memory,
// and the messages the host shows.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "SnapshotTestKit.h"
#include "snapshots/SGDPokeManager.h"
#include "support/TestData.h"

using namespace snaptest;

namespace
{

// Parses small POK texts against a 48K machine and compares the trainers, the result code and the
// collected messages. Load wraps a text as a data source, and Trainers reduces the parsed list to
// these four fields so that whole lists can be compared at once. One manager serves all cases of a
// test, so each load has to replace the trainers and messages of the one before. The machine must
// exist while loading, since the parser looks up the bytes currently in memory.
struct Listed
{
    std::string name;
    size_t entries;
    bool valid;
    std::string reason;
    bool operator==(const Listed&) const = default;
};

// GoogleTest finds this through the argument's namespace, so it has to stay beside the struct.
// Without it a failed list comparison would not print the fields in readable form.
void PrintTo(const Listed& t, std::ostream* out)
{
    *out << "{" << t.name << ", " << t.entries << ", " << t.valid << ", " << t.reason << "}";
}

class SGDPokeManagerTest : public ::testing::Test
{
protected:
    void SetUp() override { MakePatternMachine(host, MachineModel::spectrum48); }

    TQError Load(const std::string& text)
    {
        const std::vector<uint8_t> bytes(text.begin(), text.end());
        return pokes.Load(MakeSource(bytes, "t.pok"));
    }
    std::vector<Listed> Trainers() const
    {
        std::vector<Listed> out;
        for (const PokeTrainer& t : pokes.GetTrainers())
            out.push_back({t.name, t.entries.size(), t.valid, t.reason});
        return out;
    }

    SettingsGuard settings;
    FakeHost host;
    // Built from host, so it has to be declared after it; members are constructed in this order
    // and destroyed in reverse.
    SGDPokeManager pokes{host};
};

TEST_F(SGDPokeManagerTest, RecordsFaultsAndMessages)
{
    struct Case
    {
        const char* name;
        std::string text;
        TQError result;
        std::vector<Listed> trainers;
        std::string messages;
    };
    // In this table a load succeeds when at least one valid trainer remains. A wrong token count,
    // a nested N or a poke outside a trainer ends the parse, and because Y is then not reached,
    // its message follows as well. A bad number or a value out of range marks the trainer invalid,
    // leaves that poke out and goes on. The ranges end at bank 15 and address 65535; 256 is
    // accepted as the new value, where it stands for a user value, but not as the original one. Y
    // inside a trainer discards the unfinished trainer.
    const Case cases[] = {
        {"one trainer of two pokes",
         "NInfinite lives  \r\nM 8 32768 0 0\r\nZ 8 32769 0 0\r\nY\r\n",
         TQError::ok,
         {{"Infinite lives", 2, true, ""}},
         ""},
        {"name keeps its leading space; runs of separators count once",
         "N  Time\nM\t8  40000\t\t1 2\nZ 8 40001 1 2\nY",
         TQError::ok,
         {{"  Time", 2, true, ""}},
         ""},
        {"a trailing separator makes six tokens",
         "NA\nM 8 100 1 2 \nZ 8 101 1 2\nY\n",
         TQError::bad_snapshot,
         {},
         "Expected 5 parameters on line #2, but got 6:\n  M 8 100 1 2 \n"
         "Missing 'Y' file end marker\n"},
        {"the code token may be longer; digits then letters read as the digits",
         "NA\nMore 8 100 12abc 2\nZ 8 101 +1 0x5\nY\n",
         TQError::ok,
         {{"A", 2, true, ""}},
         ""},
        {"letters only",
         "NA\nM 8 100 abc 2\nZ 8 101 1 2\nY\n",
         TQError::bad_snapshot,
         {{"A", 1, false, "Contains an invalid value"}},
         "Invalid value on line #2\n  M 8 100 abc 2\n"},
        {"beyond the 32-bit range",
         "NA\nZ 8 100 4294967297 2\nY\n",
         TQError::bad_snapshot,
         {{"A", 0, false, "Contains an invalid value"}},
         "Invalid value on line #2\n  Z 8 100 4294967297 2\n"},
        {"bank 16 and bank -1; the first reason stays",
         "NA\nM 16 100 1 2\nM -1 100 1 2\nM 8 100 1 256\nZ 8 65536 1 2\nNB\nZ 8 0 1 2\nY\n",
         TQError::ok,
         {{"A", 0, false, "Value out of range"}, {"B", 1, true, ""}},
         "Value out of range on line #2\nM 16 100 1 2\n"
         "Value out of range on line #3\nM -1 100 1 2\n"
         "Value out of range on line #4\nM 8 100 1 256\n"
         "Value out of range on line #5\nZ 8 65536 1 2\n"},
        {"two user values",
         "NA\nM 8 100 256 0\nZ 8 101 256 0\nY\n",
         TQError::bad_snapshot,
         {{"A", 2, false, "Multiple user values in m_trainer"}},
         ""},
        {"short, empty and unknown lines go on",
         "M\n\nX 1 2\nNA\nZ 8 1 1 1\nY\n",
         TQError::ok,
         {{"A", 1, true, ""}},
         "Line #1 is too short\nEmpty line #2\nUnrecognised code 'X' at line #3:\n\"X 1 2\"\n"},
        {"nested trainer stops",
         "NA\nM 8 1 1 1\nNB\nZ 8 1 1 1\nY\n",
         TQError::bad_snapshot,
         {},
         "Nested m_trainer at line #3\nMissing 'Y' file end marker\n"},
        {"poke outside a trainer stops",
         "NA\nZ 8 1 1 1\nM 8 1 1 1\nY\n",
         TQError::ok,
         {{"A", 1, true, ""}},
         "Got a poke line outside of a N-Z set at line #3\nMissing 'Y' file end marker\n"},
        {"Y inside a trainer",
         "NA\nZ 8 1 1 1\nNB\nM 8 1 1 1\nY\nNC\n",
         TQError::ok,
         {{"A", 1, true, ""}},
         "Missing m_trainer endmarker 'Z' at line #5\n"},
        {"no Y",
         "NA\nZ 8 1 1 1\n",
         TQError::ok,
         {{"A", 1, true, ""}},
         "Missing 'Y' file end marker\n"},
        {"only invalid trainers",
         "NA\nZ 99 1 1 1\nY\n",
         TQError::bad_snapshot,
         {{"A", 0, false, "Value out of range"}},
         "Value out of range on line #2\nZ 99 1 1 1\n"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Load(c.text), c.result);
        EXPECT_EQ(Trainers(), c.trainers);
        // The text is compared whole, so the order of the messages and the line numbers, which
        // count from 1 and include empty lines, matter too.
        EXPECT_EQ(pokes.GetErrorText(), c.messages);
    }
}

TEST_F(SGDPokeManagerTest, EntriesHoldTheBytesFoundInMemory)
{
    Speccy48& m = *host.Spectrum();
    // Known bytes replace the pattern at the three addresses to be poked, so the values found can
    // be told apart.
    m.WriteByte(0x8000, 0x11);
    m.WriteByte(0x8001, 0x22);
    m.WriteByte(0xC123, 0x33);
    // Bank 8 is wherever the address is mapped; on the 48K, page 0 is the RAM at $C000.
    ASSERT_EQ(Load("NA\nM 8 32768 5 1\nM 8 32769 256 0\nZ 0 49443 7 9\nY\n"), TQError::ok);
    // An ASSERT, since the reference below is taken from the first element.
    ASSERT_EQ(pokes.GetTrainers().size(), 1u);
    const PokeTrainer& trainer = pokes.GetTrainers()[0];
    EXPECT_TRUE(trainer.needsUserValue);
    ASSERT_EQ(trainer.entries.size(), 3u);
    // The order is address, bank, value, original, current. The second entry was given as 256, the
    // user value, and gets the byte found in memory, 0x22, as its starting value. The original
    // byte is kept as the file states it, even where memory differs: 1 against 0x11 in the first
    // entry. 49443 is 0xC123.
    const PokeEntry expected[] = {
        {0x8000, 8, 5, 1, 0x11}, {0x8001, 8, 0x22, 0, 0x22}, {0xC123, 0, 7, 9, 0x33}};
    for (size_t i = 0; i < 3; ++i)
    {
        SCOPED_TRACE(i);
        const PokeEntry& e = trainer.entries[i];
        EXPECT_EQ(e.address, expected[i].address);
        EXPECT_EQ(e.bank, expected[i].bank);
        EXPECT_EQ(e.value, expected[i].value);
        EXPECT_EQ(e.original, expected[i].original);
        EXPECT_EQ(e.current, expected[i].current);
    }
    // Reading the file changed nothing in memory.
    EXPECT_EQ(m.ReadByte(0x8000), 0x11);
}

TEST_F(SGDPokeManagerTest, NoMachineEmptyFileAndClear)
{
    ASSERT_EQ(Load("NA\nZ 8 1 1 1\nY\n"), TQError::ok);
    pokes.Clear();
    EXPECT_TRUE(pokes.GetTrainers().empty());

    testsupport::TempDir dir;
    const std::filesystem::path empty = dir.Path() / "empty.pok";
    // Creates the file with no content. It opens, so the result is a bad snapshot with just the
    // end marker message and no complaint about an empty line; the missing file below gives an
    // opening error instead.
    std::ofstream(empty).close();
    EXPECT_EQ(pokes.Load(std::make_shared<DataSource>(empty.string())), TQError::bad_snapshot);
    EXPECT_EQ(pokes.GetErrorText(), "Missing 'Y' file end marker\n");

    EXPECT_EQ(pokes.Load(std::make_shared<DataSource>((dir.Path() / "none.pok").string())),
              TQError::error_opening_file);

    // Comes last because the loads above need the machine. The text is the one that loaded at the
    // start of the test, so the missing machine alone accounts for the error.
    host.machine.reset();
    EXPECT_EQ(Load("NA\nZ 8 1 1 1\nY\n"), TQError::hardware_not_present);
    EXPECT_TRUE(pokes.GetTrainers().empty());
}

} // namespace

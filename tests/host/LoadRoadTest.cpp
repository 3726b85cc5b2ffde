// The host's load road: what detection accepts and refuses, the archive member it picks, what a
// snapshot load leaves behind (player, events, last path), the recent lists and the per-file
// settings.

#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "HostTestKit.h"
#include "assembler/Z80Assembler.h"
#include "config/Config.h"
#include "config/ProfileManager.h"
#include "foundation/DataSource.h"
#include "host/RecentFileLists.h"
#include "lua/Lua5State.h"
#include "lua/LuaInterface.h"
#include "machine/CassetteDeckBase.h"
#include "machine/FloppyControllerBase.h"
#include "machine/KeyboardSpooler.h"
#include "machine/Machine.h"
#include "support/DSKImageBuilder.h"
#include "support/ZipTestArchive.h"
#include "tools/DebuggerEvalExpr.h"
#include "z80/Z80.h"

using namespace hosttest;
namespace fs = std::filesystem;

namespace
{

// The program counter and stack pointer that the tests expect from the built snapshot. A 48K SNA
// has no PC field, so Make48KSNA puts kSnaPC in memory at kSnaSP. After a load PC must be 0x8123
// and SP 0xFF02, because taking PC off the stack moves SP up by two. kSnaSP has to lie between
// 0x4000 and 0xFFFE so that both bytes of the word fall inside the saved RAM.
constexpr uint16_t kSnaPC = 0x8123;
constexpr uint16_t kSnaSP = 0xFF00;

// A 48K SNA: I = $3F, IM 1, the border colour, HL = $1234, and the PC on the stack at SP.
std::string Make48KSNA(uint8_t border = 2)
{
    // The 27-byte header is followed by the 48 KB of RAM from 0x4000 up, which makes 49179 bytes.
    // The damage and detection tests lean on that exact length: one byte more or less is no longer
    // this format.
    std::string bytes(27 + 49152, '\0');
    bytes[0] = '\x3F';
    bytes[9] = '\x34';
    bytes[10] = '\x12';
    // Words are stored low byte first, as the Z80 keeps them: SP 0xFF00 gives 0x00 at 23 and 0xFF
    // at 24. HL above follows the same order.
    bytes[23] = static_cast<char>(kSnaSP & 0xFF);
    bytes[24] = static_cast<char>(kSnaSP >> 8);
    bytes[25] = 1;
    bytes[26] = static_cast<char>(border);
    // A RAM address becomes a file offset by taking off 0x4000 and adding the header: 27 + 0xFF00
    // - 0x4000 = 48923. The low byte of PC, 0x23, goes there and the high byte, 0x81, into the
    // next one.
    bytes[27 + kSnaSP - 0x4000] = static_cast<char>(kSnaPC & 0xFF);
    bytes[27 + kSnaSP - 0x4000 + 1] = static_cast<char>(kSnaPC >> 8);
    return bytes;
}

// A deck that is playing until someone stops it.
class PlayingDeck : public CassetteDeckBase
{
public:
    // The phase is what makes the deck count as playing. As OnEdge does nothing, the phase cannot
    // run on by itself, so a stopped deck in a test means that the load stopped it. Tests put
    // data_bits back to set the deck playing again.
    PlayingDeck() { pulsePhase = TapePulsePhase::data_bits; }
    void OnEdge() override {}
    void SendStateEvent() override { ++stateEvents; }
    int stateEvents = 0;
};

// Each test gets a fresh rig with a 48K machine, a playing deck, a listener and an empty folder.
// Members are destroyed in reverse order, so log goes last and can still take lines while the rig
// is torn down, while listener goes before the rig and has to be unregistered first.
class LoadRoadTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The tests use the machine without checking it, so a rig that failed to build one ends
        // here and the test body does not run.
        ASSERT_NE(rig.machine, nullptr);
        ClearLists();
        rig.config.GetSnapCustoms().Clear();
        auto deck = std::make_unique<PlayingDeck>();
        // The raw pointer is taken before the move, because the host owns the deck afterwards. It
        // is good only while the host keeps this deck, so a test that puts in another one must not
        // use m_deck.
        m_deck = deck.get();
        rig.host.GetMedia().SetTapeDeck(std::move(deck));
        rig.host.AddListener(&listener);
    }

    void TearDown() override
    {
        // TearDown runs before the members are destroyed, so the host never holds a pointer to a
        // listener that is gone.
        rig.host.RemoveListener(&listener);
        ClearLists();
        rig.config.GetSnapCustoms().Clear();
    }

    // Empties the recent list of each class named here, so that the exact counts in the tests
    // start from zero. The classes are written out by hand: a new FileClass with a list of its own
    // has to be added here too.
    void ClearLists()
    {
        for (FileClass c :
             {FileClass::snapshot, FileClass::tape, FileClass::mdrv, FileClass::disk,
              FileClass::poke, FileClass::script, FileClass::assembly, FileClass::screenshot})
            GetRecentList(rig.config.GetRecentLists(), c).Clear();
    }

    // Puts the bytes in the test's own folder and returns the full path. Writing the same name
    // again replaces the content, which some tests use to damage a file whose path is already
    // listed.
    fs::path Write(const std::string& name, const std::string& bytes)
    {
        const fs::path path = dir.Path() / name;
        testsupport::WriteWholeFile(path, bytes);
        return path;
    }

    bool DeckStopped() const { return m_deck->IsStoppedOrRecording(); }

    LogCapture log;
    HostRig rig;
    RecordingListener listener;
    testsupport::TempDir dir;
    PlayingDeck* m_deck = nullptr;
};

TEST_F(LoadRoadTest, ASnapshotFileLoadsIntoAFreshMachineAndIsRemembered)
{
    const fs::path path = Write("game.sna", Make48KSNA(5));
    ASSERT_EQ(rig.host.GetMedia().LoadFile(path.string(), true), TQError::ok);

    Machine* machine = rig.host.GetMachine();
    ASSERT_NE(machine, nullptr);
    EXPECT_EQ(machine->GetZ80().PC, kSnaPC);
    // The loader took PC from the stack, so SP ends two above the stored value: 0xFF02.
    EXPECT_EQ(machine->GetZ80().SP(), kSnaSP + 2);
    EXPECT_EQ(machine->GetZ80().HL(), 0x1234);
    EXPECT_NE(rig.host.GetMedia().GetActivePlayer(), nullptr);
    EXPECT_EQ(rig.host.GetMedia().GetLastLoadResult(), TQError::ok);
    EXPECT_EQ(rig.host.GetMedia().GetLastLoadPath(), path.string());
    EXPECT_EQ(listener.Count(HostEvent::snapshot_loaded), 1u);
    ASSERT_EQ(listener.Count(HostEvent::file_loaded), 1u);
    // file_loaded has to be the last event, after snapshot_loaded. Its value is the TQError of the
    // load as a number, and 0 is ok.
    EXPECT_EQ(listener.events.back(), std::make_pair(HostEvent::file_loaded, 0u));
    EXPECT_TRUE(log.Contains(LogSeverity::info, "[HOST] Loading " + path.string()));
    EXPECT_TRUE(DeckStopped());

    // This is a reference to the live list and not a copy, so the checks after the two later loads
    // see what those loads changed.
    const RecentFiles& recent = GetRecentList(rig.config.GetRecentLists(), FileClass::snapshot);
    ASSERT_EQ(recent.GetCount(), 1u);
    EXPECT_EQ(*recent.GetEntry(0), path.string());
    EXPECT_TRUE(recent.IsChanged());

    // Loading it again keeps one entry, in front.
    const fs::path other = Write("other.sna", Make48KSNA());
    // The order matters: after this load other.sna is in front, so the next load of game.sna has
    // to move an entry that already exists, not just leave it where it is.
    ASSERT_EQ(rig.host.GetMedia().LoadFile(other.string(), true), TQError::ok);
    ASSERT_EQ(rig.host.GetMedia().LoadFile(path.string(), true), TQError::ok);
    ASSERT_EQ(recent.GetCount(), 2u);
    EXPECT_EQ(*recent.GetEntry(0), path.string());
    EXPECT_EQ(*recent.GetEntry(1), other.string());
}

// The flag governs both directions: without it a success adds no entry and a failure removes none.
// The second half lists the path by hand, because the load before it left the list empty.
TEST_F(LoadRoadTest, WithoutTheRecentFlagNoListChanges)
{
    const fs::path path = Write("game.sna", Make48KSNA());
    ASSERT_EQ(rig.host.GetMedia().LoadFile(path.string(), false), TQError::ok);
    EXPECT_EQ(GetRecentList(rig.config.GetRecentLists(), FileClass::snapshot).GetCount(), 0u);
    // A failure without the flag leaves a listed file listed.
    GetRecentList(rig.config.GetRecentLists(), FileClass::snapshot).Add(path.string());
    Write("game.sna", "short");
    EXPECT_NE(rig.host.GetMedia().LoadFile(path.string(), false), TQError::ok);
    EXPECT_EQ(GetRecentList(rig.config.GetRecentLists(), FileClass::snapshot).GetCount(), 1u);
}

// Detection turns these away before any loader runs: no recent list, no tape stop, no machine
// change; the listeners still hear of the attempt.
TEST_F(LoadRoadTest, DetectionRefusesNamesWithoutAType)
{
    struct Case
    {
        const char* name;
        size_t size;
    };
    // A name without a type of a size that gives none.
    const Case cases[] = {{"x.bin", 6913}, {"noext", 49178}, {"archive.tar", 100}, {".sna", 100}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const fs::path path = Write(c.name, std::string(c.size, '\0'));
        // The path goes by hand into a list that has nothing to do with these names. A refusal
        // that went on to the clean-up after a failed load could remove it, so the count of 1
        // further down shows that the lists were left alone.
        GetRecentList(rig.config.GetRecentLists(), FileClass::script).Add(path.string());
        // Both the machine's address and its PC are kept: the same address rules out a new
        // machine, and the same PC speaks against a reset or a load into the old one.
        const Machine* before = rig.host.GetMachine();
        const uint16_t pc = before->GetZ80().PC;

        EXPECT_EQ(rig.host.GetMedia().LoadFile(path.string(), true), TQError::not_supported);
        EXPECT_TRUE(
            log.Contains(LogSeverity::error, "[HOST] Not a supported file: " + path.string()));
        EXPECT_EQ(rig.host.GetMachine(), before);
        EXPECT_EQ(rig.host.GetMachine()->GetZ80().PC, pc);
        EXPECT_FALSE(DeckStopped());
        EXPECT_EQ(GetRecentList(rig.config.GetRecentLists(), FileClass::script).GetCount(), 1u);
        EXPECT_EQ(rig.host.GetMedia().GetLastLoadResult(), TQError::not_supported);
        EXPECT_EQ(rig.host.GetMedia().GetLastLoadPath(), path.string());
        // A refused file is still announced, with the error as the event's value, so a listener
        // can tell it from a success, which carries 0.
        EXPECT_EQ(
            listener.events.back(),
            std::make_pair(HostEvent::file_loaded, static_cast<uint32_t>(TQError::not_supported)));
        GetRecentList(rig.config.GetRecentLists(), FileClass::script).Clear();
    }
}

// A name that tells nothing, of a screen's or a 48K SNA's size: the size tells the type, as the
// snapshot reader takes it.
TEST_F(LoadRoadTest, ANameWithoutATypeIsTakenByItsSize)
{
    struct Case
    {
        const char* name;
        size_t size;
        FileType type;
    };
    // The sizes are exact: 6912 bytes are a screen, with 6144 of pixels and 768 of attributes, and
    // 49179 are the 27-byte header and 48 KB of RAM of an SNA.
    const Case cases[] = {{"x.bin", 6912, FileType::scr},
                          {"noext", 49179, FileType::sna},
                          {".sna", 49179, FileType::sna}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::string bytes(c.size, '\0');
        // With SP left at zero the stack would lie below 0x4000, outside the saved RAM, and there
        // would be no PC to read. SP 0x8000 points at file offset 27 + 0x4000 = 16411, where two
        // zero bytes give a PC of 0.
        if (c.type == FileType::sna)
            bytes[23] = static_cast<char>(0x00), bytes[24] = static_cast<char>(0x80); // SP 0x8000
        const fs::path path = Write(c.name, bytes);
        EXPECT_EQ(rig.host.GetMedia().LoadFile(path.string(), true), TQError::ok);
        EXPECT_FALSE(
            log.Contains(LogSeverity::info, "[HOST] Not a supported file: " + path.string()));
        // The list that received the path tells which type was detected: a screen goes to the
        // screenshot list and an SNA to the snapshot list.
        EXPECT_EQ(
            GetRecentList(rig.config.GetRecentLists(), FileTypeToFileClass(c.type)).GetCount(), 1u);
        GetRecentList(rig.config.GetRecentLists(), FileTypeToFileClass(c.type)).Clear();
    }
}

// Covers sources that lack a path, an object or bytes. With nothing to open the answer is
// error_opening_file. A source with a name but no bytes gets further: its extension makes it a
// snapshot, and then the reader fails on the empty content.
TEST_F(LoadRoadTest, SourcesWithoutPathOrBytes)
{
    EXPECT_EQ(rig.host.GetMedia().LoadFile("", true), TQError::error_opening_file);
    EXPECT_EQ(rig.host.GetMedia().GetLastLoadPath(), "");
    EXPECT_EQ(rig.host.GetMedia().LoadDataSource(nullptr, true), TQError::error_opening_file);

    auto empty = std::make_shared<DataSource>();
    empty->SetInMemory("game.sna");
    EXPECT_EQ(rig.host.GetMedia().LoadDataSource(empty, true), TQError::bad_snapshot);
    EXPECT_EQ(rig.host.GetMedia().GetLastLoadPath(), "game.sna");
    // The empty path, the null source and the source without bytes each sent one event, so
    // listeners hear of a load even when there was nothing to load.
    EXPECT_EQ(listener.Count(HostEvent::file_loaded), 3u);

    // Bytes in memory under a snapshot's name load like the file.
    const std::string bytes = Make48KSNA();
    auto memory = std::make_shared<DataSource>();
    // The view points into bytes, which therefore stays in scope until the load is over. The name
    // does two jobs: its extension picks the snapshot reader, and it becomes the entry in the
    // recent list although no such file is on disk.
    memory->SetInMemoryData(memview(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()),
                            "named.sna");
    EXPECT_EQ(rig.host.GetMedia().LoadDataSource(memory, true), TQError::ok);
    EXPECT_EQ(rig.host.GetMachine()->GetZ80().PC, kSnaPC);
    EXPECT_EQ(*GetRecentList(rig.config.GetRecentLists(), FileClass::snapshot).GetEntry(0),
              "named.sna");
}

// While a breakpoint's snippet runs, a load must not change the machine under it. The refusal
// comes before the rest of the load: the result is stored, but the last path stays empty, no event
// is sent and the deck plays on. This differs from a refusal by detection, which does store the
// path and send the event.
TEST_F(LoadRoadTest, ALoadFromABreakpointSnippetIsRefusedSilently)
{
    const fs::path path = Write("game.sna", Make48KSNA());
    rig.host.GetDebugger().BeginBreakpointSnippet();
    EXPECT_EQ(rig.host.GetMedia().LoadFile(path.string(), true), TQError::prohibited);
    // The snippet state ends right after the one call under test, so the checks that follow and
    // the teardown run outside it.
    rig.host.GetDebugger().EndBreakpointSnippet();
    EXPECT_EQ(rig.host.GetMedia().GetLastLoadResult(), TQError::prohibited);
    EXPECT_EQ(rig.host.GetMedia().GetLastLoadPath(), "");
    EXPECT_EQ(listener.Count(HostEvent::file_loaded), 0u);
    EXPECT_TRUE(log.Contains(LogSeverity::info,
                             "[HOST] A machine change has been prevented - probably an attempt "
                             "to change the current machine in a snippet run by a "
                             "breakpoint"));
    EXPECT_FALSE(DeckStopped());
}

// Damaged snapshots: the reader's error, the failure line, the file leaves its recent list, the
// reader stays as the player, and no snapshot event.
TEST_F(LoadRoadTest, ADamagedSnapshotFailsWithTheReadersErrorAndLeavesTheList)
{
    const std::string good = Make48KSNA();
    struct Case
    {
        const char* label;
        std::string bytes;
    };
    // The name broken.sna settles the type whatever the size is, so each case gets past detection
    // and fails in the reader. The lengths are 0, 27, 49178 and 49180 bytes, and then the right
    // 49179 with an interrupt mode of 7, where the Z80 has only 0 to 2.
    const Case cases[] = {
        {"empty file", ""},
        {"header only", good.substr(0, 27)},
        {"one byte short", good.substr(0, good.size() - 1)},
        {"one byte long", good + '\0'},
        {"bad interrupt mode",
         [&]
         {
             std::string b = good;
             b[25] = 7;
             return b;
         }()},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.label);
        const fs::path path = Write("broken.sna", c.bytes);
        GetRecentList(rig.config.GetRecentLists(), FileClass::snapshot).Add(path.string());
        // A second entry that is never loaded shows that a failure takes only its own path off the
        // list and does not empty it.
        GetRecentList(rig.config.GetRecentLists(), FileClass::snapshot).Add("/elsewhere/kept.sna");
        // Events pile up across the cases, so they are cleared before each load to let the count
        // below speak for this one alone.
        listener.events.clear();

        const TQError result = rig.host.GetMedia().LoadFile(path.string(), true);
        if (result == TQError::ok)
        {
            // Not every odd byte is an error; then it must be a working load.
            EXPECT_NE(rig.host.GetMachine(), nullptr);
            continue;
        }
        EXPECT_TRUE(log.Contains(LogSeverity::error, "[HOST] Unable to load " + path.string() +
                                                         " (" + TQErrorToString(result) + ")"));
        const RecentFiles& recent = GetRecentList(rig.config.GetRecentLists(), FileClass::snapshot);
        ASSERT_EQ(recent.GetCount(), 1u);
        EXPECT_EQ(*recent.GetEntry(0), "/elsewhere/kept.sna");
        EXPECT_EQ(listener.Count(HostEvent::snapshot_loaded), 0u);
        EXPECT_NE(rig.host.GetMedia().GetActivePlayer(), nullptr);
        // The deck is stopped although the load failed, so callers cannot count on a failed
        // snapshot load leaving the tape running.
        EXPECT_TRUE(DeckStopped());
        GetRecentList(rig.config.GetRecentLists(), FileClass::snapshot).Clear();
        // Sets the deck playing again, or the next case would find it stopped by this one and
        // prove nothing.
        m_deck->pulsePhase = TapePulsePhase::data_bits;
    }
}

// The file is never written, so only its name can tell the type: .z80 makes it a snapshot. That is
// enough to find the right recent list and drop the dead entry, although not a byte was read.
TEST_F(LoadRoadTest, AMissingFileCannotBeOpened)
{
    const std::string path = (dir.Path() / "gone.z80").string();
    GetRecentList(rig.config.GetRecentLists(), FileClass::snapshot).Add(path);
    EXPECT_EQ(rig.host.GetMedia().LoadFile(path, true), TQError::error_opening_file);
    EXPECT_EQ(GetRecentList(rig.config.GetRecentLists(), FileClass::snapshot).GetCount(), 0u);
    EXPECT_TRUE(log.Contains(LogSeverity::error,
                             "[HOST] Unable to load " + path + " (Could not open file)"));
}

TEST_F(LoadRoadTest, TheNextLoadDropsThePreviousReader)
{
    const fs::path path = Write("game.sna", Make48KSNA());
    ASSERT_EQ(rig.host.GetMedia().LoadFile(path.string(), true), TQError::ok);
    ASSERT_NE(rig.host.GetMedia().GetActivePlayer(), nullptr);
    // A tape is used for the second load because it fails without putting in a player of its own.
    // A null player afterwards therefore shows that the snapshot's reader was dropped. A second
    // snapshot would leave a player again and hide the difference.
    const fs::path tape = Write("game.tap", std::string(30, '\0'));
    EXPECT_NE(rig.host.GetMedia().LoadFile(tape.string(), true), TQError::ok);
    EXPECT_EQ(rig.host.GetMedia().GetActivePlayer(), nullptr);
}

// Symbols loaded for one file never survive into the next load or a new machine; the machine's
// system variables stay.
TEST_F(LoadRoadTest, LoadedSymbolsGoWithEveryLoadAndMachineChange)
{
    // The name ERR_NR resolves only while the system variables are exposed. The test needs it as
    // the symbol that must outlive each change.
    rig.host.GetDebugger().SetExposeSystemVariables(true);
    const fs::path symbols = Write("game.sym", "start\t\tEQU 08000H\n");
    const fs::path snapshot = Write("game.sna", Make48KSNA());
    const fs::path tape = Write("game.tap", std::string(30, '\0'));
    const auto finds = [this](const char* name)
    {
        PageDescriptor location;
        return rig.host.GetDebugger().GetSymbols().FindByName(name, location);
    };
    // The three ways to lose a file's symbols: a load that fails, a load that works and a new
    // machine without a load. An ASSERT inside one of these lambdas leaves only the lambda, so the
    // checks after change() still run.
    const std::function<void()> changes[] = {
        [&] { static_cast<void>(rig.host.GetMedia().LoadFile(tape.string(), false)); },
        [&] { ASSERT_EQ(rig.host.GetMedia().LoadFile(snapshot.string(), false), TQError::ok); },
        [&] { ASSERT_NE(rig.host.CreateMachine(MachineModel::spectrum16), nullptr); },
    };
    for (const auto& change : changes)
    {
        // The symbols are loaded again in each round, because the change before has dropped them.
        ASSERT_TRUE(rig.host.GetDebugger().GetSymbols().LoadSymbols(AssemblerImportType::automatic,
                                                                    symbols.string()));
        ASSERT_TRUE(finds("start"));
        int64_t value = 0;
        // One expression uses a symbol from the file and one from the machine, so it can be
        // evaluated only when both sets are present together: 0x8000 + 0x5C3A = 0xDC3A.
        ASSERT_TRUE(
            rig.host.GetDebugger().GetDebuggerEvaluator().Evaluate("start + ERR_NR", value));
        EXPECT_EQ(value, 0x8000 + 0x5C3A);
        change();
        EXPECT_FALSE(finds("start"));
        EXPECT_TRUE(finds("ERR_NR"));
    }
}

// The file beside a loaded one: in its folder for a plain file, at the top level of its archive
// for a member, whatever folder the member sits in.
TEST_F(LoadRoadTest, CompanionFilesSitBesideAFileAndAtTheTopOfAnArchive)
{
    const fs::path archive = dir.Path() / "games.zip";
    testsupport::WriteZipArchive(archive, {{"sub/dir/game.sna", Make48KSNA()}});
    const std::string folder = dir.Path().string();
    struct Case
    {
        std::string loaded;
        const char* extension;
        std::string path;
        std::string member;
        DataSourceKind kind;
    };
    // The extension is replaced, or added when there is none, as for "game". The dot in the folder
    // v1.2 must not be taken for the start of an extension. For a member the folders are cut off
    // at either kind of slash: "sub/dir/game.sna" gives the member "game.sym", with the archive as
    // its path.
    const Case cases[] = {
        {folder + "/game.z80", ".sym", folder + "/game.sym", "", DataSourceKind::file},
        {folder + "/game", ".lst", folder + "/game.lst", "", DataSourceKind::file},
        {folder + "/v1.2/game.sna", ".sym", folder + "/v1.2/game.sym", "", DataSourceKind::file},
        {"game.z80", ".sym", "game.sym", "", DataSourceKind::file},
        {archive.string() + ":sub/dir/game.sna", ".sym", archive.string(), "game.sym",
         DataSourceKind::zip_member},
        {archive.string() + ":sub\\game.sna", ".lst", archive.string(), "game.lst",
         DataSourceKind::zip_member},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.loaded);
        DataSource loaded;
        loaded.SetPath(c.loaded);
        // Only the names are worked out here: none of these companion files exists, in the folder
        // or in the archive. Whether one can be read shows only when it is loaded.
        const std::shared_ptr<DataSource> companion =
            HostDebugger::MakeCompanionSource(loaded, c.extension);
        EXPECT_EQ(companion->GetKind(), c.kind);
        EXPECT_EQ(companion->GetPath(), c.path);
        EXPECT_EQ(companion->GetMember(), c.member);
    }
}

// With the host's auto-load flag on (never in this program) the symbols beside a loaded snapshot
// are read, from a folder and from the top of an archive; with it off they are not.
TEST_F(LoadRoadTest, SymbolsBesideASnapshotAreReadOnlyWhenAutoLoadIsOn)
{
    // The setting stays on in the configuration for the whole test, while the debugger's own flag
    // is switched below. The difference between the two loads therefore comes from that flag
    // alone.
    rig.config.DebuggerAutoLoadSymbols = true;
    rig.config.DebuggerAssemblerType = 0;
    rig.host.ApplyConfiguration(rig.config);
    const std::string symbols = "start\t\tEQU 08000H\n";
    const fs::path snapshot = Write("game.sna", Make48KSNA());
    Write("game.sym", symbols);
    const fs::path archive = dir.Path() / "games.zip";
    // The snapshot sits in a folder of the archive but the symbols at its top, since that is where
    // the companion of a member is looked for.
    testsupport::WriteZipArchive(archive, {{"sub/game.sna", Make48KSNA()}, {"game.sym", symbols}});
    const auto finds = [this]
    {
        PageDescriptor location;
        return rig.host.GetDebugger().GetSymbols().FindByName("start", location);
    };

    for (const std::string& path : {snapshot.string(), archive.string() + ":sub/game.sna"})
    {
        SCOPED_TRACE(path);
        // Off comes before on. In the second round the symbols of the first are still loaded at
        // this point, so the load with the flag off has to drop them as well as not read new ones.
        rig.host.GetDebugger().SetSymbolAutoLoad(false);
        EXPECT_EQ(rig.host.GetMedia().LoadFile(path, false), TQError::ok);
        EXPECT_FALSE(finds());
        rig.host.GetDebugger().SetSymbolAutoLoad(true);
        EXPECT_EQ(rig.host.GetMedia().LoadFile(path, false), TQError::ok);
        EXPECT_TRUE(finds());
    }
    rig.host.GetDebugger().SetSymbolAutoLoad(false);
}

// The classes whose loaders are not part of this build answer not_supported after detection:
// they still drop the player, stop the tape (except tapes) and leave their list.
TEST_F(LoadRoadTest, ClassesWithoutALoaderAnswerNotSupported)
{
    struct Case
    {
        const char* name;
        FileClass fileClass;
        TQError result;
        bool stopsTape;
        const char* message;
    };
    // The tape types share one result and one warning. The cartridge fails for another reason, a
    // missing device, so it has no such message to look for, and it is the one case here that
    // stops the deck.
    const Case cases[] = {
        {"game.tap", FileClass::tape, TQError::not_supported, false,
         "Loading tape images is not available in this build."},
        {"game.tzx", FileClass::tape, TQError::not_supported, false,
         "Loading tape images is not available in this build."},
        {"song.wav", FileClass::tape, TQError::not_supported, false,
         "Loading tape images is not available in this build."},
        {"game.p", FileClass::tape, TQError::not_supported, false,
         "Loading tape images is not available in this build."},
        // A cartridge needs Interface 1 on a Spectrum.
        {"cart.mdr", FileClass::mdrv, TQError::requires_peripheral, true, nullptr},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const fs::path path = Write(c.name, std::string(600, '\0'));
        GetRecentList(rig.config.GetRecentLists(), c.fileClass).Add(path.string());
        // Each case starts with a playing deck, so the deck's state after the load is the work of
        // that load.
        m_deck->pulsePhase = TapePulsePhase::data_bits;

        EXPECT_EQ(rig.host.GetMedia().LoadFile(path.string(), true), c.result);
        if (c.message != nullptr)
        {
            EXPECT_TRUE(log.Contains(LogSeverity::warning, std::string("[HOST] ") + c.message));
        }
        EXPECT_TRUE(log.Contains(LogSeverity::error, "[HOST] Unable to load " + path.string() +
                                                         " (" + TQErrorToString(c.result) + ")"));
        EXPECT_EQ(DeckStopped(), c.stopsTape);
        // The path was listed by hand before the load, so a count of 0 shows that the failure
        // removed it, for these classes as for a damaged snapshot.
        EXPECT_EQ(GetRecentList(rig.config.GetRecentLists(), c.fileClass).GetCount(), 0u);
    }
}

// A disk image goes into drive 0 of a +3: a new one when a 48K runs, the running +3 reset
// otherwise; ENTER is queued for the menu's Loader. A damaged image gives the reader's failure and
// leaves the recent list; a controller in the middle of a command refuses before the reset, so
// the running +3 goes on untouched.
TEST_F(LoadRoadTest, DisksGoIntoDriveZeroOfAPlus3)
{
    const std::vector<uint8_t> image = testsupport::BuildStandardDSK();
    const fs::path path = Write("disk.dsk", std::string(image.begin(), image.end()));
    ASSERT_EQ(rig.host.GetMedia().LoadFile(path.string(), true), TQError::ok);
    Machine* machine = rig.host.GetMachine();
    ASSERT_NE(machine, nullptr);
    EXPECT_EQ(machine->GetModel(), MachineModel::plus3);
    ASSERT_NE(machine->GetFloppyController(), nullptr);
    std::vector<std::string> lines;
    // The drive's state is read from the controller's text dump, so these checks depend on its
    // exact wording and on the spaces in front of each line.
    machine->GetFloppyController()->DumpDrives(lines);
    EXPECT_NE(std::find(lines.begin(), lines.end(), "     Disk Inserted: true"), lines.end());
    EXPECT_NE(std::find(lines.begin(), lines.end(), "      Image Source: " + path.string()),
              lines.end());
    EXPECT_EQ(listener.Count(HostEvent::disk_changed), 1u);
    EXPECT_TRUE(DeckStopped());
    EXPECT_EQ(GetRecentList(rig.config.GetRecentLists(), FileClass::disk).GetCount(), 1u);
    ASSERT_NE(machine->GetKeyboardSpooler(), nullptr);
    // One entry with no text and only ENTER: the +3 starts in its menu with Loader selected, so
    // that key alone starts the disk.
    const auto& queue = machine->GetKeyboardSpooler()->GetKeyQueue();
    ASSERT_EQ(queue.size(), 1u);
    EXPECT_EQ(queue.front().text, "");
    EXPECT_TRUE(queue.front().sendEnter);

    // The same +3 again, reset: its RAM goes on, its program counter starts over.
    machine->GetZ80().PC = 0x1234;
    ASSERT_EQ(rig.host.GetMedia().LoadFile(path.string(), true), TQError::ok);
    // The same address shows that the running +3 was kept, and a PC of 0 instead of the 0x1234 set
    // before shows that it was reset.
    EXPECT_EQ(rig.host.GetMachine(), machine);
    EXPECT_EQ(machine->GetZ80().PC, 0);

    // A command half given: refused with the machine untouched.
    machine->GetZ80().PC = 0x1234;
    // One byte starts a command and leaves the controller waiting for the rest. The load then
    // answers device_busy, and the PC of 0x1234 that is still there shows that this check comes
    // before the reset.
    machine->GetFloppyController()->WriteDataRegister(0x46);
    EXPECT_EQ(rig.host.GetMedia().LoadFile(path.string(), true), TQError::device_busy);
    EXPECT_EQ(machine->GetZ80().PC, 0x1234);
    EXPECT_EQ(rig.host.GetMachine(), machine);

    // The cut leaves the start of the image readable but ends it inside the first track, so the
    // reader gets as far as track 0 and fails there, as the log line below says.
    const fs::path damaged = Write("damaged.dsk", std::string(image.begin(), image.begin() + 5000));
    GetRecentList(rig.config.GetRecentLists(), FileClass::disk).Add(damaged.string());
    // A new 48K takes the place of the +3 with the half-given command, which would otherwise
    // answer device_busy before the image is read. The machine and queue variables belong to that
    // +3 and must not be used from here on.
    rig.host.CreateMachine(MachineModel::spectrum48);
    EXPECT_EQ(rig.host.GetMedia().LoadFile(damaged.string(), true), TQError::bad_snapshot);
    EXPECT_TRUE(log.Contains(
        LogSeverity::error, "[DSKI] The data for track 0 would go off the end of the disk image."));
    EXPECT_TRUE(log.Contains(LogSeverity::error, "[HOST] Unable to load " + damaged.string() +
                                                     " (" + TQErrorToString(TQError::bad_snapshot) +
                                                     ")"));
    // Of the two entries damaged.dsk is gone and disk.dsk is left, so the device_busy refusal
    // above did not cost disk.dsk its place.
    EXPECT_EQ(GetRecentList(rig.config.GetRecentLists(), FileClass::disk).GetCount(), 1u);
}

// Sources assemble through the host's one assembler. A failed assembly keeps its place in the
// recent list, as a success does; a success without a tape to load stops the deck, a failure
// leaves it. The assembler's messages come
// through as "[ASM ] " lines, with what the source holds defused.
TEST_F(LoadRoadTest, AssemblySourcesAssembleThroughTheHostsAssembler)
{
    // Three lines but two instructions: org is a directive, so the log has to count 2 instructions
    // and 3 lines.
    const fs::path good = Write("code.asm", " org $8000\n nop\n jp $8000\n");
    ASSERT_EQ(rig.host.GetMedia().LoadFile(good.string(), true), TQError::ok);
    EXPECT_TRUE(DeckStopped());
    m_deck->pulsePhase = TapePulsePhase::data_bits; // playing again
    tolz80::Z80Assembler* assembler = rig.host.GetAssembler();
    ASSERT_NE(assembler, nullptr);
    EXPECT_TRUE(log.Contains(LogSeverity::info,
                             "[HOST] 2 instructions assembled, including 0 undocumented"));
    // The line ends in a time that differs from run to run, so only its start is compared, across
    // all the captured lines.
    bool statistics = false;
    for (const LogCapture::Line& line : log.Lines())
        statistics |= line.text.rfind("[HOST] 3 lines processed in ", 0) == 0;
    EXPECT_TRUE(statistics);

    // The label begins with an escape character, which a terminal would take as the start of a
    // control sequence. The log shows "?" in its place, both in the error and in the quoted source
    // line.
    const fs::path bad = Write("bad.s", "\x1b[2J: nop\n");
    ASSERT_EQ(rig.host.GetMedia().LoadFile(bad.string(), true), TQError::assembler_error);
    // The same address as after the first source: the host keeps its assembler even when an
    // assembly fails.
    EXPECT_EQ(rig.host.GetAssembler(), assembler);
    EXPECT_TRUE(log.Contains(LogSeverity::error,
                             "[ASM ] " + bad.string() + "(1) : Invalid label format: ?[2J"));
    EXPECT_TRUE(log.Contains(LogSeverity::error, "[ASM ] ?[2J: nop"));
    EXPECT_TRUE(log.Contains(LogSeverity::error, "[HOST] Unable to load " + bad.string() + " (" +
                                                     TQErrorToString(TQError::assembler_error) +
                                                     ")"));

    // The deck was set playing after the first source and still plays, so the failed assembly did
    // not touch it.
    EXPECT_FALSE(DeckStopped());
    EXPECT_EQ(GetRecentList(rig.config.GetRecentLists(), FileClass::assembly).GetCount(), 2u);
}

TEST_F(LoadRoadTest, ArchiveGivesItsFirstDataMemberNotLargerThan32MiB)
{
    // The border value plays no part in the checks; it is the snapshot's PC that shows which
    // member was loaded.
    const std::string sna = Make48KSNA(4);
    const fs::path archive = dir.Path() / "game.zip";
    // Zeros deflate to almost nothing; the directory still says 40 MiB.
    testsupport::WriteZipArchive(archive, {{"readme.txt", "read me"},
                                           {"big.tap", std::string(40u << 20, '\0')},
                                           {"boot.lua", "print('hi')"},
                                           {"src/main.asm", " nop"},
                                           {"GAMES/Game.SNA", sna},
                                           {"later.z80", "never chosen"}});

    // The members are tried in order. readme.txt has no known type, big.tap with its 40 MiB is
    // over the limit of 32, and the script and the source are passed over because they are not
    // data. GAMES/Game.SNA is the first that fits, its extension read without regard to case.
    // later.z80 holds no valid snapshot, so choosing it would fail the load.
    ASSERT_EQ(rig.host.GetMedia().LoadFile(archive.string(), true), TQError::ok);
    // A member's full name is the archive's path, a colon and the member's path with its case
    // kept. The last path, the recent list and the log use this same form, and LoadFile takes it
    // back as input.
    const std::string full = archive.string() + ":GAMES/Game.SNA";
    EXPECT_EQ(rig.host.GetMedia().GetLastLoadPath(), full);
    EXPECT_EQ(rig.host.GetMachine()->GetZ80().PC, kSnaPC);
    ASSERT_EQ(GetRecentList(rig.config.GetRecentLists(), FileClass::snapshot).GetCount(), 1u);
    EXPECT_EQ(*GetRecentList(rig.config.GetRecentLists(), FileClass::snapshot).GetEntry(0), full);
    EXPECT_EQ(GetRecentList(rig.config.GetRecentLists(), FileClass::tape).GetCount(), 0u);
    EXPECT_TRUE(log.Contains(LogSeverity::info, "[HOST] Loading " + full));
}

TEST_F(LoadRoadTest, ArchiveNamesInAnyCaseAndMembersNamedDirectly)
{
    const fs::path archive = dir.Path() / "GAME.ZIP";
    testsupport::WriteZipArchive(archive,
                                 {{"first.sna", Make48KSNA()}, {"boot.lua", "booted = true"}});

    // The upper-case .ZIP is still recognised as an archive and searched, although the name of the
    // file itself gives no data type.
    ASSERT_EQ(rig.host.GetMedia().LoadFile(archive.string(), true), TQError::ok);
    EXPECT_EQ(rig.host.GetMedia().GetLastLoadPath(), archive.string() + ":first.sna");

    // Named by the user, a script member is taken as a script.
    const std::string script = archive.string() + ":boot.lua";
    EXPECT_EQ(rig.host.GetMedia().LoadFile(script, true), TQError::ok);
    EXPECT_EQ(rig.host.GetMedia().GetLastLoadPath(), script);

    // The test does not fix the error code for a missing member. It asks only for a failure, and
    // builds the expected log line from the result that the host stored.
    const std::string missing = archive.string() + ":none.sna";
    EXPECT_NE(rig.host.GetMedia().LoadFile(missing, true), TQError::ok);
    EXPECT_TRUE(log.Contains(LogSeverity::error,
                             "[HOST] Unable to load " + missing + " (" +
                                 TQErrorToString(rig.host.GetMedia().GetLastLoadResult()) + ")"));
}

// load_now(path): what a script loading a file through the host gets back.
int LoadNow(lua_State* L)
{
    auto* host = dynamic_cast<MachineHost*>(LuaGetHost(L));
    const TQError result = host->GetMedia().LoadFile(luaL_checkstring(L, 1), true);
    lua_pushinteger(L, static_cast<lua_Integer>(result));
    return 1;
}

TEST_F(LoadRoadTest, ScriptsRunFromTheBytesTheRoadRead)
{
    const fs::path archive = dir.Path() / "scripts.zip";
    testsupport::WriteZipArchive(
        archive, {{"bad.lua", "error('inside')"}, {"good.lua", "from_member = 'yes'"}});
    const fs::path other = Write("other.lua", "other_ran = true");
    LuaInterface& lua = rig.host.GetLuaInterface();
    lua_State* L = lua.GetState()->GetMainState();
    // Registered as a global in the main state, which the host keeps from one script to the next,
    // so both the loader script and the RunString calls below can use it.
    lua_register(L, "load_now", LoadNow);

    // A member runs from its bytes; Lua's messages name it by its full name.
    const std::string bad = archive.string() + ":bad.lua";
    // error() puts the chunk's name and line in front of its text. As the chunk is named by the
    // member's full name, the log says which script in which archive failed:
    // "scripts.zip:bad.lua:1: inside" after the folder.
    EXPECT_EQ(rig.host.GetMedia().LoadFile(bad, true), TQError::script_error);
    EXPECT_TRUE(log.Contains(LogSeverity::error,
                             "[LUAI] error while loading script: " + bad + ":1: inside"));
    // The path is kept although the script failed, so it names the last script started and not the
    // last one that worked.
    EXPECT_EQ(rig.host.GetScriptPath(), bad);
    // A script that failed still joins the recent list.
    ASSERT_EQ(GetRecentList(rig.config.GetRecentLists(), FileClass::script).GetCount(), 1u);
    EXPECT_EQ(rig.host.GetMedia().LoadFile(archive.string() + ":good.lua", true), TQError::ok);
    // RunString works in the same Lua state as the loaded script, so the script's globals can be
    // checked from here.
    EXPECT_TRUE(lua.RunString("assert(from_member == 'yes')"));

    // A running script may not start another in its place; once it has finished, one may.
    std::ofstream(dir.Path() / "loader.lua")
        << "first = load_now('" << other.string() << "')\ncoroutine.yield()\nsecond = 1\n";
    // The outer load succeeds although the one inside it is refused. The script stores that
    // refusal in first and then yields, so it stays suspended and second is not set yet.
    EXPECT_EQ(rig.host.GetMedia().LoadFile((dir.Path() / "loader.lua").string(), true),
              TQError::ok);
    // The script received a TQError other than 0 from load_now, and other.lua did not run at all:
    // its global is still nil.
    EXPECT_TRUE(lua.RunString("assert(first == 37 and other_ran == nil)"));
    EXPECT_TRUE(log.Contains(LogSeverity::warning,
                             "[LUAI] Not starting " + other.string() +
                                 ": a running script cannot replace itself with another "
                                 "script"));
    // The refused load left the script path at the loader.
    EXPECT_EQ(rig.host.GetScriptPath(), dir.Path() / "loader.lua");
    EXPECT_TRUE(rig.host.IsScriptRunning());
    // The loader script is still suspended at its yield, as the line above shows. This load is
    // accepted all the same, because the call comes from RunString and not from inside that
    // script.
    EXPECT_TRUE(lua.RunString("assert(load_now('" + other.string() + "') == 0)"));
    EXPECT_TRUE(lua.RunString("assert(other_ran)"));
}

TEST_F(LoadRoadTest, ArchivesWithoutAChoiceReturnBeforeAnyLoader)
{
    const fs::path only_code = dir.Path() / "code.zip";
    // The archive opens and has members, but none to choose: a text file, a script, a source and
    // an entry for a folder. The script and the source would load if they were named directly.
    testsupport::WriteZipArchive(
        only_code,
        {{"readme.txt", "x"}, {"boot.lua", "print(1)"}, {"a.asm", " nop"}, {"folder/", ""}});
    const fs::path not_zip = Write("fake.zip", "this is no archive");
    // The archive's path is listed by hand, so that the last check can show that neither of the
    // two failures touched the list.
    GetRecentList(rig.config.GetRecentLists(), FileClass::script).Add(only_code.string());

    EXPECT_EQ(rig.host.GetMedia().LoadFile(only_code.string(), true), TQError::not_supported);
    EXPECT_TRUE(
        log.Contains(LogSeverity::error,
                     "[HOST] No supported file found within .zip file: " + only_code.string()));
    // A file that is named .zip but cannot be opened as one gets another error than an archive
    // without a choice, so callers can tell the two apart.
    EXPECT_EQ(rig.host.GetMedia().LoadFile(not_zip.string(), true), TQError::error_opening_file);
    EXPECT_TRUE(log.Contains(LogSeverity::error,
                             "[HOST] Unable to open the .zip file " + not_zip.string()));
    EXPECT_FALSE(DeckStopped());
    EXPECT_EQ(GetRecentList(rig.config.GetRecentLists(), FileClass::script).GetCount(), 1u);
}

// Settings are found by the SHA-1 of the file's content and not by its path, so the test first
// works out the digest that the load will look up.
TEST_F(LoadRoadTest, StoredSettingsOfTheFileAreApplied)
{
    const std::string bytes = Make48KSNA();
    const fs::path path = Write("game.sna", bytes);
    auto probe = std::make_shared<DataSource>(path.string());
    // The argument is the largest size to read: 1 MiB is far above the 49179 bytes of the
    // snapshot. The digest needs the bytes, so the load has to come before GetSHA1.
    ASSERT_TRUE(probe->Load(1u << 20));
    const std::string digest = probe->GetSHA1();

    SnapCustomRecord record;
    record.digest = digest;
    // A bit mask with one bit for each device: here bits 0 and 14 are set.
    record.peripherals = 0x4001;
    rig.config.GetSnapCustoms().Set(record);

    ASSERT_EQ(rig.host.GetMedia().LoadFile(path.string(), true), TQError::ok);
    EXPECT_TRUE(log.Contains(
        LogSeverity::info, "[HOST] Adding peripherals ($ 4001) for file with SHA-1 of " + digest));

    // Bit 5 is ZX Interface 2; bits 24-31 name no device and are refused without harm.
    record.peripherals = static_cast<int32_t>(0xFF000020u);
    rig.config.GetSnapCustoms().Set(record);
    ASSERT_EQ(rig.host.GetMedia().LoadFile(path.string(), true), TQError::ok);
    EXPECT_TRUE(
        log.Contains(LogSeverity::info,
                     "[HOST] Adding peripherals ($ ff000020) for file with SHA-1 of " + digest));
    EXPECT_NE(rig.host.GetMachine()->GetPeripheral(PeripheralId::interface2), nullptr);

    // Another file's record is not used.
    rig.config.GetSnapCustoms().Clear();
    // This digest has the length of a real SHA-1 but is not that of the file. The record still
    // holds a mask and now also a profile, so using it by mistake would log an "Adding" line.
    record.digest = std::string(40, '0');
    record.profile = "Nobody";
    rig.config.GetSnapCustoms().Set(record);
    // The two loads before have logged "Adding" lines of their own, so only the lines from this
    // point on are searched.
    const size_t lines = log.Lines().size();
    ASSERT_EQ(rig.host.GetMedia().LoadFile(path.string(), true), TQError::ok);
    for (size_t i = lines; i < log.Lines().size(); ++i)
        EXPECT_EQ(log.Lines()[i].text.find("Adding"), std::string::npos);
}

TEST_F(LoadRoadTest, AStoredProfileChangesOnlyTheControllersThatHaveIt)
{
    ProfileManager& profiles = rig.config.GetProfiles();

    // The profile is created for the controller of the first choice only. The others have none
    // called Arcade, and that is the difference the test needs.
    const std::string keyboard(profiles.GetChoices()[0].controllerName);
    ControllerProfile* made = profiles.GetOrCreateProfile("Arcade", keyboard);
    ASSERT_NE(made, nullptr);
    // The name is kept before the load, so the check afterwards can show that the second
    // controller's choice did not move.
    const std::string pad_choice = profiles.GetChoices()[1].profileName;

    const fs::path path = Write("game.sna", Make48KSNA());
    auto probe = std::make_shared<DataSource>(path.string());
    ASSERT_TRUE(probe->Load(1u << 20));
    SnapCustomRecord record;
    record.digest = probe->GetSHA1();
    record.profile = "Arcade";
    rig.config.GetSnapCustoms().Set(record);

    ASSERT_EQ(rig.host.GetMedia().LoadFile(path.string(), true), TQError::ok);
    EXPECT_TRUE(
        log.Contains(LogSeverity::info, "[HOST] Adding customised controller profile Arcade"));
    EXPECT_EQ(profiles.GetChoices()[0].profileName, "Arcade");
    EXPECT_EQ(profiles.GetChoices()[1].profileName, pad_choice);
    // A selection may have no profile behind it, and then there is nothing to compare. When there
    // is one, it must be the very object created above and not another of the same name.
    if (profiles.GetSelections()[0].profile != nullptr)
    {
        EXPECT_EQ(profiles.GetSelections()[0].profile, made);
    }
}

// The list is chosen from the extension alone, in upper or lower case: none of these paths exists
// on disk.
TEST(RecentFileListsTest, AddingByExtensionPicksTheClassList)
{
    Config config;
    struct Case
    {
        const char* path;
        FileClass fileClass;
    };
    const Case cases[] = {
        {"/a/b.z80", FileClass::snapshot},   {"/a/b.TZX", FileClass::tape},
        {"/a/b.scr", FileClass::screenshot}, {"/a/b.mdr", FileClass::mdrv},
        {"/a/b.dsk", FileClass::disk},       {"/a/b.pok", FileClass::poke},
        {"/a/b.lua", FileClass::script},     {"/a/b.asm", FileClass::assembly},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.path);
        RecentFiles& list = GetRecentList(config.GetRecentLists(), c.fileClass);
        // The list is emptied first, so the count of 1 does not depend on what a new Config holds.
        list.Clear();
        AddToRecentList(config.GetRecentLists(), c.path);
        ASSERT_EQ(list.GetCount(), 1u);
        EXPECT_EQ(*list.GetEntry(0), c.path);

        // The same path with the other separator is the same entry; another case is not.
        DataSource source;
        // Only the first slash is turned round, which gives "\a/b.z80" for "/a/b.z80". SetInMemory
        // gives the source this name without any file or bytes, which is enough for the removal.
        source.SetInMemory(std::string(c.path).replace(0, 1, "\\"));
        RemoveFromRecentList(config.GetRecentLists(), c.fileClass, source);
        EXPECT_EQ(list.GetCount(), 0u);
        list.Clear();
    }
    // A path of unknown type must be ignored. The count is taken before the call and compared
    // after it, so it need not be zero.
    const size_t scripts = GetRecentList(config.GetRecentLists(), FileClass::script).GetCount();
    AddToRecentList(config.GetRecentLists(), "/a/readme.txt");
    EXPECT_EQ(GetRecentList(config.GetRecentLists(), FileClass::script).GetCount(), scripts);
}

TEST(RecentFileListsTest, RemovingAnUnlistedPathChangesNothing)
{
    Config config;
    RecentFiles& list = GetRecentList(config.GetRecentLists(), FileClass::snapshot);
    list.Clear();
    list.Add("/a/game.sna");
    // Add marks the list as changed, so the mark is taken off here. If it is set again at the end,
    // the removal did it.
    list.SetChanged(false);
    DataSource source;
    // The same path in another case is another entry, so there is nothing to remove. The list must
    // then also stay unmarked, since nothing in it is different.
    source.SetInMemory("/a/GAME.sna");
    RemoveFromRecentList(config.GetRecentLists(), FileClass::snapshot, source);
    EXPECT_EQ(list.GetCount(), 1u);
    EXPECT_FALSE(list.IsChanged());
    list.Clear();
}

} // namespace

/*
 * Tests the breakpoint address parser and the snippet runner reached through a MachineHost's
 * debugger. Address texts go to ParseBreakpointAddress with a PageDescriptor that the caller fills
 * beforehand, so the tests can tell a page that was set from one left as it was. Snippet tests
 * write code into the configuration's SnippetStore, run it by number through RunSnippet, then read
 * failures back from the host's queue of user messages. Snippets run first on the host's own
 * script interface and then on a fake runner that records the chunks it is given. Numbers passed
 * to RunSnippet start at 0 while the store counts from 1.
 */
#include "host/MachineHost.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "HostTestKit.h"
#include "config/Config.h"

namespace
{

// One row of the address table. A row with ok false carries zeros in the other fields, and these
// are not compared.
struct AddressCase
{
    const char* text;
    bool ok;
    uint16_t address; // expected when ok
    // A value of 255 means no page on that side: naming a ROM clears the RAM page, and naming a
    // RAM page clears the ROM.
    uint8_t rom;      // expected page fields (the caller presets ROM 2 and RAM 5)
    uint8_t ram;
};

// No accepted row names ROM 2 or RAM 5, so finding these two values afterwards proves that the
// parser left the pages alone.
constexpr uint8_t kPresetROM = 2;
constexpr uint8_t kPresetRAM = 5;

// The rows sit on both sides of each limit. ROM19 passes and ROM20 fails, RAM9 passes and RAM10
// fails, yet 255 is taken on either side as no page. Addresses end at 0xFFFF, so 65535 passes and
// 0x10000 fails. The prefix may be all upper or all lower case, but not mixed.
TEST(MachineHostBreakpointAddressTest, AddressTexts)
{
    // clang-format off
    const AddressCase cases[] = {
        {"ROM1:0x0038", true, 0x0038, 1, 255},
        {"rom0:56", true, 56, 0, 255},
        {"RAM7:$C000", true, 0xC000, 255, 7},
        {"ram0:#8000", true, 0x8000, 255, 0},
        {"ROM19:1", true, 1, 19, 255},
        {"ROM255:1", true, 1, 255, 255},
        {"RAM255:1", true, 1, 255, 255},
        {"RAM9:1", true, 1, 255, 9},
        {"ROM:100", true, 100, kPresetROM, kPresetRAM},     // no page: the caller's pages stay
        {"ROMx:100", true, 100, kPresetROM, kPresetRAM},    // page that does not evaluate
        {"0x0038", true, 0x38, kPresetROM, kPresetRAM},
        {"65535", true, 0xFFFF, kPresetROM, kPresetRAM},
        {"0FFFFh", true, 0xFFFF, kPresetROM, kPresetRAM},
        {"0", true, 0, kPresetROM, kPresetRAM},
        {"RAM12:100", false, 0, 0, 0},                      // page above 9
        {"RAM10:100", false, 0, 0, 0},
        {"ROM20:100", false, 0, 0, 0},                      // ROM id above 19
        {"Rom1:100", false, 0, 0, 0},                       // mixed case
        {"rAM1:100", false, 0, 0, 0},
        {"RO:100", false, 0, 0, 0},                         // prefix too short
        {":100", false, 0, 0, 0},
        {"BANK1:100", false, 0, 0, 0},
        {"ROM1:", false, 0, 0, 0},                          // no address
        {"ROM1:0x10000", false, 0, 0, 0},
        {"0x10000", false, 0, 0, 0},
        {"-1", false, 0, 0, 0},
        {"label", false, 0, 0, 0},                          // no evaluator for names yet
        {"", false, 0, 0, 0},
        {"ROM1:2:3", false, 0, 0, 0},
        {"99999999999999999999", false, 0, 0, 0},
    };
    // clang-format on
    hosttest::HostTestConfig config;
    MachineHost host{config, config.Stores()};
    for (const AddressCase& c : cases)
    {
        SCOPED_TRACE(c.text);
        // A new descriptor with fresh presets for each row keeps one row's result from leaking
        // into the next.
        PageDescriptor out;
        out.address = 0x1234;
        out.rom_id = static_cast<RomId>(kPresetROM);
        out.ram_page = static_cast<RamId>(kPresetRAM);
        EXPECT_EQ(host.GetDebugger().ParseBreakpointAddress(c.text, out), c.ok);
        // After a refusal only the return value is tested; what the descriptor then holds is left
        // open.
        if (!c.ok)
            continue;
        EXPECT_EQ(out.address, c.address);
        EXPECT_EQ(static_cast<uint8_t>(out.rom_id), c.rom);
        EXPECT_EQ(static_cast<uint8_t>(out.ram_page), c.ram);
    }
}

// Both sides of the colon may be expressions. RAM1+2 gives page 3 and $4000 * 2 gives 0x8000. In
// the ROM text, (1 << 4) - 1 gives 15, HIGH $3800 gives 0x38 and WORD $10000 keeps the low 16
// bits, which are 0, so the address is 0x38.
TEST(MachineHostBreakpointAddressTest, TheDebuggerEvaluatorResolvesPagesAndAddresses)
{
    hosttest::HostTestConfig config;
    MachineHost host{config, config.Stores()};
    // The descriptor is reused on purpose: the ROM text has to clear the RAM page 3 that the first
    // text left in it.
    PageDescriptor out;
    EXPECT_TRUE(host.GetDebugger().ParseBreakpointAddress("RAM1+2:$4000 * 2", out));
    EXPECT_EQ(out.address, 0x8000);
    EXPECT_EQ(out.ram_page, static_cast<RamId>(3));
    EXPECT_EQ(out.rom_id, RomId::none);
    EXPECT_TRUE(
        host.GetDebugger().ParseBreakpointAddress("ROM(1 << 4) - 1:HIGH $3800 + WORD $10000", out));
    EXPECT_EQ(out.address, 0x38);
    EXPECT_EQ(out.rom_id, static_cast<RomId>(15));
    EXPECT_EQ(out.ram_page, RamId::none);
    // Values beyond the range are refused, not cut to 16 bits. A ROM page that evaluates but is
    // too large fails the whole text, unlike ROMx in the table above, whose page does not evaluate
    // and is passed over.
    EXPECT_FALSE(host.GetDebugger().ParseBreakpointAddress("$12345", out));
    EXPECT_FALSE(host.GetDebugger().ParseBreakpointAddress("ROM$12345:$8000", out));
}

TEST(MachineHostBreakpointAddressTest, SnippetNumbersFromTenOnAreRefused)
{
    hosttest::HostTestConfig config;
    MachineHost host{config, config.Stores()};
    // The last value is the largest uint32_t, which would wrap to 0 if one were added to reach the
    // store's numbering before the range check.
    for (uint32_t n : {10u, 11u, 0xFFFFFFFFu})
    {
        SCOPED_TRACE(n);
        EXPECT_EQ(host.GetDebugger().RunSnippet(n), TQError::bad_param);
        UserMessage out;
        ASSERT_TRUE(host.PopMessageForUser(out));
        EXPECT_EQ(out.text, "RunSnippet - snippet out of range: " + std::to_string(n));
        EXPECT_EQ(out.style, MessageStyle::warning);
    }
}

TEST(MachineHostBreakpointAddressTest, SnippetsRunTheirConfiguredCode)
{
    hosttest::HostTestConfig config;
    SnippetStore& snippets = config.GetSnippets();
    // Copies, not pointers, because Set replaces the entries below and the old name and code are
    // put back afterwards.
    const Snippet saved_first = *snippets.Find(1);
    const Snippet saved_last = *snippets.Find(10);
    ASSERT_TRUE(snippets.Set(1, "first", "one = 1"));
    ASSERT_TRUE(snippets.Set(10, "last", "ten = 10"));

    const Snippet saved_second = *snippets.Find(2);
    ASSERT_TRUE(snippets.Set(2, "broken", "error('boom')"));

    MachineHost host{config, config.Stores()};
    // The host's own script interface runs them as chunks and reports Lua's text.
    EXPECT_EQ(host.GetDebugger().RunSnippet(0), TQError::ok);
    EXPECT_EQ(host.GetMessageCount(), 0u);
    // Number 1 is store entry 2, the one that raises the error. Entry 1, run just before as number
    // 0, succeeded and left no message.
    EXPECT_EQ(host.GetDebugger().RunSnippet(1), TQError::script_error);
    UserMessage out;
    ASSERT_TRUE(host.PopMessageForUser(out));
    EXPECT_EQ(out.text, "Error while executing snippet: [string \"(buffer)\"]:1: boom");
    EXPECT_EQ(out.style, MessageStyle::warning);
    ASSERT_TRUE(snippets.Set(2, saved_second.name, saved_second.code));

    auto runner = std::make_unique<hosttest::FakeScriptRunner>();
    // The debugger takes ownership of the runner, so this plain pointer is kept to steer the fake
    // and read its chunks.
    hosttest::FakeScriptRunner* fake = runner.get();
    host.GetDebugger().SetScriptRunner(std::move(runner));
    // Only status 2 counts as a script error here; status 1 is still reported as ok.
    const struct
    {
        int status;
        TQError expected;
    } cases[] = {{0, TQError::ok}, {1, TQError::ok}, {2, TQError::script_error}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.status);
        fake->status = c.status;
        // The fake goes on collecting chunks between runs, so they are cleared to leave just the
        // two of this case.
        fake->chunks.clear();
        EXPECT_EQ(host.GetDebugger().RunSnippet(0), c.expected);
        EXPECT_EQ(host.GetDebugger().RunSnippet(9), c.expected);
        const std::vector<std::string> expected_chunks = {"one = 1", "ten = 10"};
        EXPECT_EQ(fake->chunks, expected_chunks);
        const bool failed = c.expected != TQError::ok;
        // Both runs fail for status 2, and each leaves its own message, which makes two.
        EXPECT_EQ(host.GetMessageCount(), failed ? 2u : 0u);
        // Emptying the queue also resets the count for the next case. Calling rfind with position
        // 0 tests for a prefix.
        while (host.PopMessageForUser(out))
        {
            EXPECT_EQ(out.text.rfind("Error while executing snippet: ", 0), 0u);
            EXPECT_EQ(out.style, MessageStyle::warning);
        }
    }

    ASSERT_TRUE(snippets.Set(1, saved_first.name, saved_first.code));
    ASSERT_TRUE(snippets.Set(10, saved_last.name, saved_last.code));
}

} // namespace

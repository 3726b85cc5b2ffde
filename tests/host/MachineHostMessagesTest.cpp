/*
 * Checks the host's queue of messages for the user and its list of event listeners, on a host that
 * has no machine. Messages enter through AddMessageForUser or AddMessageLines and leave one at a
 * time, oldest first, through PopMessageForUser, which returns false once nothing waits. The queue
 * has a fixed limit, and a message that arrives when it is full is logged instead of stored.
 * Listeners are called directly from NotifyListeners, in the order they were added, and an
 * exception from one reaches the caller.
 */
#include "host/MachineHost.h"

#include <atomic>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "HostTestKit.h"
#include "config/Config.h"

namespace
{

using hosttest::LogCapture;
using hosttest::RecordingListener;

// Each test gets a new fixture, so its queue and listener list start empty. m_config must stay
// declared ahead of m_host: members are built in declaration order, and the host's initializer
// uses the configuration and its stores.
class MachineHostMessagesTest : public testing::Test
{
protected:
    hosttest::HostTestConfig m_config;
    MachineHost m_host{m_config, m_config.Stores()};
};

TEST_F(MachineHostMessagesTest, MessagesComeOutInTheOrderTheyWentInWhateverTheirStyle)
{
    // The styles are mixed so that any sorting by severity would show up as a wrong order. The
    // flags include 7 and -1 to show that the value comes back unchanged, negative or not.
    const std::vector<UserMessage> sent = {{"first", MessageStyle::error, 0},
                                           {"second", MessageStyle::info, 7},
                                           {"third\nwith a second line", MessageStyle::success, 0},
                                           {"fourth", MessageStyle::warning, -1}};
    for (const UserMessage& m : sent)
        m_host.AddMessageForUser(m.text, m.style, m.flags);
    for (const UserMessage& expected : sent)
    {
        SCOPED_TRACE(expected.text);
        UserMessage out;
        ASSERT_TRUE(m_host.PopMessageForUser(out));
        EXPECT_EQ(out.text, expected.text);
        EXPECT_EQ(out.style, expected.style);
        EXPECT_EQ(out.flags, expected.flags);
    }
    EXPECT_EQ(m_host.GetMessageCount(), 0u);
}

TEST_F(MachineHostMessagesTest, PoppingAnEmptyQueueLeavesTheOutputAlone)
{
    // Filled with recognisable values beforehand, so a failed pop that cleared or reset the output
    // would be noticed.
    UserMessage out{"untouched", MessageStyle::success, 3};
    EXPECT_FALSE(m_host.PopMessageForUser(out));
    EXPECT_EQ(out.text, "untouched");
    EXPECT_EQ(out.style, MessageStyle::success);
    EXPECT_EQ(out.flags, 3);
}

// Eleven may wait; the twelfth is dropped with the designed warning, and one pop makes room.
TEST_F(MachineHostMessagesTest, TheQueueHoldsElevenAndDropsTheNextWithAWarning)
{
    LogCapture log;
    for (int i = 1; i <= 11; ++i)
        m_host.AddMessageForUser("message " + std::to_string(i), MessageStyle::info);
    EXPECT_EQ(m_host.GetMessageCount(), 11u);
    // Filling the queue exactly to its limit logs nothing, so the single line counted further down
    // can only come from the twelfth message.
    EXPECT_TRUE(log.Lines().empty());

    m_host.AddMessageForUser("twelfth", MessageStyle::error);
    EXPECT_EQ(m_host.GetMessageCount(), 11u);
    const auto lines = log.Lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].severity, LogSeverity::warning);
    EXPECT_EQ(lines[0].text,
              "[HOST] MessageForUser discarded - currently 11 in queue. Message: twelfth");

    UserMessage out;
    ASSERT_TRUE(m_host.PopMessageForUser(out));
    EXPECT_EQ(out.text, "message 1");
    m_host.AddMessageForUser("accepted", MessageStyle::info);
    EXPECT_EQ(m_host.GetMessageCount(), 11u);
    // Ten messages were left after the pop, and the accepted one made eleven again. Draining to
    // the end shows that it joined at the back.
    std::string last;
    while (m_host.PopMessageForUser(out))
        last = out.text;
    EXPECT_EQ(last, "accepted");
}

// Nobody pops while the threads run, so the totals don't depend on how they interleave: 8 * 50 =
// 400 messages, 11 kept and 389 logged as dropped. Testing for room and appending must happen as
// one step, or two threads that both see ten waiting could push the count to twelve.
TEST_F(MachineHostMessagesTest, TheQueueStaysBoundedWhenManyThreadsQueueAtOnce)
{
    LogCapture log;
    constexpr int kThreads = 8;
    constexpr int kEach = 50;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back(
            [this]
            {
                for (int i = 0; i < kEach; ++i)
                    m_host.AddMessageForUser("flood", MessageStyle::info);
            });
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(m_host.GetMessageCount(), 11u);
    EXPECT_EQ(log.Lines().size(), static_cast<size_t>(kThreads * kEach - 11));
}

// The numbers 0 to 3 map to the four styles, while values outside that range, here 9 and -1, come
// out as info. Each pass also leaves out the flags argument, which then reads back as 0.
TEST_F(MachineHostMessagesTest, MachineLayerStylesMapOntoMessageStyles)
{
    const struct
    {
        int style;
        MessageStyle expected;
    } cases[] = {{0, MessageStyle::info},    {1, MessageStyle::warning}, {2, MessageStyle::error},
                 {3, MessageStyle::success}, {9, MessageStyle::info},    {-1, MessageStyle::info}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.style);
        m_host.AddMessageForUser("text", static_cast<MessageStyle>(c.style));
        UserMessage out;
        ASSERT_TRUE(m_host.PopMessageForUser(out));
        EXPECT_EQ(out.style, c.expected);
        EXPECT_EQ(out.flags, 0);
    }
}

TEST_F(MachineHostMessagesTest, MessageLinesBecomeOneErrorMessage)
{
    m_host.AddMessageLines({"Sync lost at frame 12", "expected 3 port reads", "got 4"});
    // An empty list still queues a message, one with empty text, so the second pop below succeeds.
    m_host.AddMessageLines({});
    UserMessage out;
    ASSERT_TRUE(m_host.PopMessageForUser(out));
    EXPECT_EQ(out.text, "Sync lost at frame 12\nexpected 3 port reads\ngot 4");
    EXPECT_EQ(out.style, MessageStyle::error);
    ASSERT_TRUE(m_host.PopMessageForUser(out));
    EXPECT_EQ(out.text, "");
}

TEST_F(MachineHostMessagesTest, ClearingDropsEveryWaitingMessage)
{
    for (int i = 0; i < 5; ++i)
        m_host.AddMessageForUser("x", MessageStyle::info);
    m_host.ClearMessagesForUser();
    UserMessage out;
    EXPECT_FALSE(m_host.PopMessageForUser(out));
}

TEST_F(MachineHostMessagesTest, FlushingCallsTheInstalledCallback)
{
    m_host.FlushMessagesForUser(); // nothing installed: nothing happens
    int calls = 0;
    m_host.SetFlushMessagesCallback([&] { ++calls; });
    m_host.FlushMessagesForUser();
    EXPECT_EQ(calls, 1);
}

TEST_F(MachineHostMessagesTest, ListenersHearEventsInRegistrationOrder)
{
    std::vector<std::string> heard;
    struct Named : HostListener
    {
        Named(std::string n, std::vector<std::string>& h) : name(std::move(n)), heard(h) {}
        void OnHostEvent(HostEvent event, uint32_t value) override
        {
            heard.push_back(name + ":" + std::to_string(static_cast<uint32_t>(event)) + "=" +
                            std::to_string(value));
        }
        std::string name;
        std::vector<std::string>& heard;
    };
    Named a("a", heard);
    Named b("b", heard);
    m_host.NotifyListeners(HostEvent::tape_progress, 50); // nobody listening: nothing happens
    m_host.AddListener(&a);
    m_host.AddListener(&b);
    m_host.AddListener(&a); // once only
    m_host.NotifyListeners(HostEvent::tape_progress, 42);
    m_host.RemoveListener(&a);
    m_host.NotifyListeners(HostEvent::file_loaded, 0);
    // The 12 and 26 are the numeric values of tape_progress and file_loaded, so renumbering
    // HostEvent changes these strings. The second registration of a adds no extra call, and one
    // removal is enough to silence it.
    const std::vector<std::string> expected = {"a:12=42", "b:12=42", "b:26=0"};
    EXPECT_EQ(heard, expected);
}

TEST_F(MachineHostMessagesTest, AThrowingListenerDoesNotLeaveTheListenerLockHeld)
{
    struct Throwing : HostListener
    {
        void OnHostEvent(HostEvent, uint32_t) override { throw std::runtime_error("listener"); }
    };
    Throwing throwing;
    m_host.AddListener(&throwing);
    EXPECT_THROW(m_host.NotifyListeners(HostEvent::printer_output, 0), std::runtime_error);
    // Both of these take the lock again; a lock left held would deadlock here.
    m_host.RemoveListener(&throwing);
    RecordingListener listener;
    m_host.AddListener(&listener);
    m_host.NotifyListeners(HostEvent::printer_output, 0);
    EXPECT_EQ(listener.events.size(), 1u);
}

} // namespace

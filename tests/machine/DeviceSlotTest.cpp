#include <gtest/gtest.h>

#include "MachineTestKit.h"

using namespace machinetest;

namespace
{

TEST(DeviceSlotTest, AttachingKeepsIdsAscendingWithMaskCountAndNotifications)
{
    FakeHost host;
    TestMachine machine(&host);
    EXPECT_EQ(machine.GetPeripheralChangeCount(), 1u);
    ASSERT_TRUE(machine.SetPeripheral(PeripheralId::multiface, true));
    ASSERT_TRUE(machine.SetPeripheral(PeripheralId::fuller_box, true));

    const auto& ids = machine.GetAttachedIds();
    EXPECT_EQ(ids[0], PeripheralId::fuller_box);
    EXPECT_EQ(ids[1], PeripheralId::multiface);
    for (size_t i = 2; i < ids.size(); ++i)
        EXPECT_EQ(ids[i], PeripheralId::none);
    EXPECT_EQ(machine.GetAttachedMask(), 0x2004u);
    EXPECT_EQ(machine.GetPeripheralChangeCount(), 3u);
    const std::vector<std::pair<HostEvent, uint32_t>> expected = {
        {HostEvent::peripheral_attached, 13}, {HostEvent::peripheral_attached, 2}};
    EXPECT_EQ(host.notifications, expected);
    EXPECT_EQ(machine.GetPeripheral(PeripheralId::multiface)->GetId(), PeripheralId::multiface);
}

TEST(DeviceSlotTest, RefusalsAndNoChangeCases)
{
    struct Case
    {
        const char* name;
        PeripheralId id;
        bool attach;
        bool factoryFails;
        bool result;
    } cases[] = {
        {"id 24", PeripheralId::none, true, false, false},
        {"huge id", static_cast<PeripheralId>(0xFFFFFFFFu), true, false, false},
        {"refused by the model", PeripheralId::currah_microspeech, true, false, false},
        {"refused for detaching too", PeripheralId::currah_microspeech, false, false, false},
        {"detaching an absent device", PeripheralId::fuller_box, false, false, true},
        {"device that cannot be made", PeripheralId::fuller_box, true, true, true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        FakeHost host;
        host.factoryFails = c.factoryFails;
        TestMachine machine(&host);
        EXPECT_EQ(machine.SetPeripheral(c.id, c.attach), c.result);
        EXPECT_EQ(machine.GetPeripheralChangeCount(), 1u);
        EXPECT_EQ(machine.GetAttachedMask(), 0u);
        EXPECT_TRUE(host.notifications.empty());
    }
}

TEST(DeviceSlotTest, AttachingTwiceChangesNothing)
{
    FakeHost host;
    TestMachine machine(&host);
    ASSERT_TRUE(machine.SetPeripheral(PeripheralId::interface1, true));
    Peripheral* first = machine.GetPeripheral(PeripheralId::interface1);
    EXPECT_TRUE(machine.SetPeripheral(PeripheralId::interface1, true));
    EXPECT_EQ(machine.GetPeripheral(PeripheralId::interface1), first);
    EXPECT_EQ(machine.GetPeripheralChangeCount(), 2u);
    EXPECT_EQ(host.notifications.size(), 1u);
}

TEST(DeviceSlotTest, DetachingCallsOnDetachDestroysAndNotifies)
{
    FakeHost host;
    TestMachine machine(&host);
    ASSERT_TRUE(machine.SetPeripheral(PeripheralId::kempston_joystick, true));
    ASSERT_TRUE(machine.SetPeripheral(PeripheralId::kempston_joystick, false));
    EXPECT_EQ(host.detachCount, 1);
    EXPECT_EQ(host.destroyCount, 1);
    EXPECT_EQ(machine.GetPeripheral(PeripheralId::kempston_joystick), nullptr);
    EXPECT_EQ(machine.GetAttachedMask(), 0u);
    EXPECT_EQ(machine.GetAttachedIds()[0], PeripheralId::none);
    EXPECT_EQ(machine.GetPeripheralChangeCount(), 3u);
    EXPECT_EQ(host.notifications.back(), std::make_pair(HostEvent::peripheral_detached, 0u));
}

TEST(DeviceSlotTest, DevicesGoWithTheMachineWithoutOnDetach)
{
    FakeHost host;
    {
        TestMachine machine(&host);
        ASSERT_TRUE(machine.SetPeripheral(PeripheralId::kempston_mouse, true));
        ASSERT_TRUE(machine.SetPeripheral(PeripheralId::fuller_orator, true));
    }
    EXPECT_EQ(host.destroyCount, 2);
    EXPECT_EQ(host.detachCount, 0);
}

TEST(DeviceSlotTest, NamesOfDeviceIds)
{
    EXPECT_EQ(Peripheral::GetNameForId(PeripheralId::kempston_joystick),
              "Kempston Joystick Interface");
    EXPECT_EQ(Peripheral::GetNameForId(PeripheralId::fuller_orator), "Fuller Orator");
    EXPECT_EQ(Peripheral::GetNameForId(PeripheralId::brannock_ay), "Brannock AY-3-8910");
    EXPECT_EQ(Peripheral::GetNameForId(static_cast<PeripheralId>(24)), "<Unknown hardware 24>");
}

} // namespace

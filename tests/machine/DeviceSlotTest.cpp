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
    ASSERT_TRUE(machine.SetPeripheral(13, true));
    ASSERT_TRUE(machine.SetPeripheral(2, true));

    const auto& ids = machine.GetAttachedIds();
    EXPECT_EQ(ids[0], 2u);
    EXPECT_EQ(ids[1], 13u);
    for (size_t i = 2; i < ids.size(); ++i)
        EXPECT_EQ(ids[i], kPeripheralNone);
    EXPECT_EQ(machine.GetAttachedMask(), 0x2004u);
    EXPECT_EQ(machine.GetPeripheralChangeCount(), 3u);
    const std::vector<std::pair<HostEvent, uint32_t>> expected = {
        {HostEvent::peripheral_attached, 13}, {HostEvent::peripheral_attached, 2}};
    EXPECT_EQ(host.notifications, expected);
    EXPECT_EQ(machine.GetPeripheral(13)->GetId(), 13u);
}

TEST(DeviceSlotTest, RefusalsAndNoChangeCases)
{
    struct Case
    {
        const char* name;
        uint32_t id;
        bool attach;
        bool factoryFails;
        bool result;
    } cases[] = {
        {"id 24", 24, true, false, false},
        {"huge id", 0xFFFFFFFFu, true, false, false},
        {"refused by the model", 7, true, false, false},
        {"refused for detaching too", 7, false, false, false},
        {"detaching an absent device", 2, false, false, true},
        {"device that cannot be made", 2, true, true, true},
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
    ASSERT_TRUE(machine.SetPeripheral(4, true));
    Peripheral* first = machine.GetPeripheral(4);
    EXPECT_TRUE(machine.SetPeripheral(4, true));
    EXPECT_EQ(machine.GetPeripheral(4), first);
    EXPECT_EQ(machine.GetPeripheralChangeCount(), 2u);
    EXPECT_EQ(host.notifications.size(), 1u);
}

TEST(DeviceSlotTest, DetachingCallsOnDetachDestroysAndNotifies)
{
    FakeHost host;
    TestMachine machine(&host);
    ASSERT_TRUE(machine.SetPeripheral(0, true));
    ASSERT_TRUE(machine.SetPeripheral(0, false));
    EXPECT_EQ(host.detachCount, 1);
    EXPECT_EQ(host.destroyCount, 1);
    EXPECT_EQ(machine.GetPeripheral(0), nullptr);
    EXPECT_EQ(machine.GetAttachedMask(), 0u);
    EXPECT_EQ(machine.GetAttachedIds()[0], kPeripheralNone);
    EXPECT_EQ(machine.GetPeripheralChangeCount(), 3u);
    EXPECT_EQ(host.notifications.back(), std::make_pair(HostEvent::peripheral_detached, 0u));
}

TEST(DeviceSlotTest, DevicesGoWithTheMachineWithoutOnDetach)
{
    FakeHost host;
    {
        TestMachine machine(&host);
        ASSERT_TRUE(machine.SetPeripheral(1, true));
        ASSERT_TRUE(machine.SetPeripheral(3, true));
    }
    EXPECT_EQ(host.destroyCount, 2);
    EXPECT_EQ(host.detachCount, 0);
}

TEST(DeviceSlotTest, NamesOfDeviceIds)
{
    EXPECT_EQ(Peripheral::GetNameForId(0), "Kempston Joystick Interface");
    EXPECT_EQ(Peripheral::GetNameForId(3), "Fuller Orator");
    EXPECT_EQ(Peripheral::GetNameForId(23), "Brannock AY-3-8910");
    EXPECT_EQ(Peripheral::GetNameForId(24), "<Unknown hardware 24>");
}

} // namespace

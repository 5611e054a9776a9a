// The BlueZ backend's queue of sightings a watcher has not been handed yet:
// the latest per device, in the order the devices came, bounded.
#include <gtest/gtest.h>

#include "platform/linux/bluez_core.h"

namespace tarvel::platform::bluez {
namespace {

std::shared_ptr<const Sighting> Seen(uint64_t address, int16_t rssi) {
    auto s = std::make_shared<Sighting>();
    s->address = address;
    s->rssi = rssi;
    return s;
}

TEST(SightingQueue, LatestPerDeviceInTheOrderTheDevicesCame) {
    SightingQueue q;
    EXPECT_FALSE(q.Put(Seen(1, -50))) << "nothing is kept before the discovery starts";
    q.SetReporting(true);
    EXPECT_TRUE(q.Put(Seen(1, -50)));
    EXPECT_TRUE(q.Put(Seen(2, -60)));
    EXPECT_TRUE(q.Put(Seen(1, -40)));
    std::shared_ptr<const Sighting> first = q.Take();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->address, 1u);
    EXPECT_EQ(*first->rssi, -40);
    std::shared_ptr<const Sighting> second = q.Take();
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->address, 2u);
    EXPECT_EQ(q.Take(), nullptr);
    // The end of the discovery drops what waits.
    EXPECT_TRUE(q.Put(Seen(3, -70)));
    q.SetReporting(false);
    EXPECT_EQ(q.Take(), nullptr);
}

TEST(SightingQueue, BoundedByDevicesNotBySightings) {
    SightingQueue q;
    q.SetReporting(true);
    for (uint64_t a = 0; a < SightingQueue::kMaxDevices; ++a) ASSERT_TRUE(q.Put(Seen(a, -50)));
    EXPECT_FALSE(q.Put(Seen(SightingQueue::kMaxDevices, -50))) << "a device more than the bound";
    for (int i = 0; i < 1000; ++i) EXPECT_TRUE(q.Put(Seen(7, static_cast<int16_t>(-i % 100))));
    size_t taken = 0;
    while (q.Take()) ++taken;
    EXPECT_EQ(taken, SightingQueue::kMaxDevices);
}

TEST(SightingQueue, OneDeliveryAtATime) {
    SightingQueue q;
    q.SetReporting(true);
    EXPECT_FALSE(q.StartDelivery()) << "nothing waits";
    ASSERT_TRUE(q.Put(Seen(1, -50)));
    EXPECT_TRUE(q.StartDelivery());
    EXPECT_FALSE(q.StartDelivery()) << "one is under way";
    q.EndDelivery();
    EXPECT_TRUE(q.StartDelivery());
}

}  // namespace
}  // namespace tarvel::platform::bluez

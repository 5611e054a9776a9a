// Listing the present devices through SetupAPI.
#include <gtest/gtest.h>

#include "platform/device_list.h"

namespace tarvel::platform {
namespace {

TEST(DeviceListWin32, EnumeratesPresentDevices) {
    auto all = ListDevicesByName("%");
    ASSERT_TRUE(all.ok()) << all.error().Message();
    // What the pattern picks is a part of what is present.
    auto some = ListDevicesByName("PCAN-USB%");
    ASSERT_TRUE(some.ok()) << some.error().Message();
    EXPECT_LE(some->size(), all->size());
    for (const auto& name : *some) EXPECT_TRUE(LikeMatch(name, "PCAN-USB%")) << name;
}

}  // namespace
}  // namespace tarvel::platform

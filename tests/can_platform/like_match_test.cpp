// The LIKE patterns by which devices are picked for the CAN port listings.
#include <gtest/gtest.h>

#include "platform/device_list.h"

namespace tarvel::platform {
namespace {

TEST(LikeMatch, Table) {
    struct Case {
        const char* name;
        const char* pattern;
        bool match;
    };
    const Case cases[] = {
        {"PCAN-USB", "PCAN-USB%", true},
        {"PCAN-USB FD", "PCAN-USB%", true},
        {"pcan-usb pro", "PCAN-USB%", true},  // WMI compares without case
        {"PCAN-US", "PCAN-USB%", false},
        {"My PCAN-USB", "PCAN-USB%", false},  // a prefix, not a part
        {"WinUSB Device", "WinUSB%", true},
        {"USB Composite Device", "WinUSB%", false},
        {"Chuangxin USBCAN-II", "%USBCAN%", true},
        {"USBCAN", "%USBCAN%", true},
        {"USBCA", "%USBCAN%", false},
        {"abc", "a_c", true},
        {"ac", "a_c", false},
        {"abcbd", "a%bd", true},  // needs the '%' to give back what it took
        {"abcbx", "a%bd", false},
        {"", "%", true},
        {"", "", true},
        {"x", "", false},
        {"x%y", "x%y", true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(LikeMatch(c.name, c.pattern), c.match) << '"' << c.name << "\" LIKE '" << c.pattern << "'";
    }
}

}  // namespace
}  // namespace tarvel::platform

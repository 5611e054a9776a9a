// The Windows serial layer without a port: open failures and the listing.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include "driver/rs232/driver.h"

namespace tarvel::driver::rs232 {
namespace {

TEST(Rs232OpenWindows, FailuresGiveTheirText) {
    const std::string file = ::testing::TempDir() + "tarvel_not_a_port.txt";
    // The temporary stream closes at the end of this statement, so the file is no longer held open
    // when NewDriver tries it.
    std::ofstream(file) << "plain file";
    // The second row joins a baud rate of 0 with an absent port; the absent port is what gets
    // reported.
    struct Row {
        std::string name;
        int64_t baud;
        std::string text;
    } rows[] = {
        {"COM99", 9600, "Serial port not found"},
        {"COM250", 0, "Serial port not found"},
        {file, 9600, "Invalid serial port"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Result<std::unique_ptr<DriverProto>> driver = NewDriver({row.name, row.baud});
        ASSERT_FALSE(driver.ok());
        EXPECT_EQ(driver.error().Message(), row.text);
    }
    std::remove(file.c_str());
}

TEST(Rs232ListWindows, ListsComPortsWithoutError) {
    Result<std::map<std::string, std::string>> ports = ListCOMs();
    ASSERT_TRUE(ports.ok()) << ports.error().Message();
    // rfind from position 0 can match only at the start, making this a prefix test. A machine
    // without ports passes with an empty map.
    for (const auto& [name, description] : *ports) EXPECT_EQ(name.rfind("COM", 0), 0u) << name;
}

}  // namespace
}  // namespace tarvel::driver::rs232

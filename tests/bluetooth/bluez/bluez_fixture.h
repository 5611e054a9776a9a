// What the BlueZ backend's end-to-end suites share: the stand-in started per
// test, the link client over the product's shared adapter, and the checks
// that nothing is left connected.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "bluetooth/bluez/standin.h"
#include "can/log_capture.h"
#include "driver/bluetooth/driver.h"
#include "link/client.h"

namespace tarvel::driver::bluetooth {

inline constexpr char kAddress[] = "01:23:45:67:89:AB";
using Clock = std::chrono::steady_clock;

inline link::util::Deadline Soon() { return link::util::Deadline::After(std::chrono::seconds(5)); }
inline link::types::DataType Type(const char* name) { return link::types::DataType(name); }

inline Result<std::unique_ptr<link::Client>> OpenClient(const std::string& address = kAddress) {
    return link::newClientFromParam(link::Param{BluetoothParam{address}});
}

class BluezLink : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_FALSE(tarvel::testing::PrivateSystemBus().empty()) << "no private bus"; }
    void TearDown() override {
        if (standin) standin->Stop();
    }

    void Start(const std::vector<std::string>& options = {}) {
        standin = std::make_unique<tarvel::testing::BluezStandIn>(options);
        ASSERT_TRUE(standin->ready()) << "the BlueZ stand-in did not start";
    }
    void Command(const std::string& line) { ASSERT_EQ(standin->Command(line), "ok") << line; }
    // The link is gone at the stand-in; BlueZ's signals may still be on their way.
    void ExpectNothingConnected() {
        EXPECT_EQ(standin->Get("connected"), "false");
        EXPECT_EQ(standin->Get("connecting"), "false");
        EXPECT_EQ(standin->Get("discovering"), "false");
    }

    std::unique_ptr<tarvel::testing::BluezStandIn> standin;
    tarvel::testing::LogCapture logs;
};

}  // namespace tarvel::driver::bluetooth

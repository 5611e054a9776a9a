// The CAN port exports' checks of their arguments, before anything is opened.
#include <gtest/gtest.h>

#include <string>

#include "tarvel/tarvel.h"

namespace tarvel::testing {
namespace {

// Calls the exports that create CAN ports with bad arguments and compares both places where a
// failure appears: the returned JSON envelope and the stored last error. Each envelope has to be
// handed back through free_string, so this helper copies it first. The store is read straight
// after each failing call.
std::string take(char* envelope) {
    std::string s(envelope);
    free_string(envelope);
    return s;
}

// The text goes in as it is, so a caller expecting special characters has to pass them already
// escaped.
std::string failure(const std::string& text) {
    return "{\"ok\":false,\"data\":null,\"unit\":null,\"error\":\"" + text + "\"}";
}

std::string lastError() {
    char buf[256];
    const int n = get_last_error_msg(buf, sizeof buf);
    return std::string(buf, n);
}

// The exports take char*, so the const is cast away; a null pointer passes through unchanged.
char* text(const char* s) { return const_cast<char*>(s); }

TEST(CanPorts, PcanChecksPointersThenBusThenRate) {
    const struct {
        const char* bus;
        const char* rate;
        const char* error;
    } rows[] = {
        {nullptr, "500K", "usbBus pointer is null"}, {nullptr, nullptr, "usbBus pointer is null"},
        {"USB0", nullptr, "rate pointer is null"},   {"usb0", "500K", "invalid USB bus: usb0"},
        {"USB0", "500k", "invalid rate: 500k"},      {"USB2", "9K", "invalid USB bus: USB2"},
        {"USB1", "1M", "invalid rate: 1M"},          {"USB0 ", "500K", "invalid USB bus: USB0 "},
        {"", "500K", "invalid USB bus: "},           {"USB0", "", "invalid rate: "},
    };
    // Rows with two bad arguments fix the order: USB2 with 9K reports the bus, not the rate.
    for (const auto& row : rows) {
        EXPECT_EQ(take(create_pcan_port(text(row.bus), text(row.rate))), failure(row.error));
        EXPECT_EQ(lastError(), row.error);
    }
}

TEST(CanPorts, CxcanChecksPointersThenRateButNotThePort) {
    const struct {
        const char* port;
        const char* rate;
        const char* error;
    } rows[] = {
        {nullptr, "500K", "canPort pointer is null"}, {nullptr, nullptr, "canPort pointer is null"},
        {"CAN1", nullptr, "rate pointer is null"},    {"CAN1", "1M", "invalid rate: 1M"},
        {"nonsense", "250k", "invalid rate: 250k"},
    };
    // The port nonsense with rate 250k reports only the rate, so the port name is not judged at
    // this stage.
    for (const auto& row : rows) {
        EXPECT_EQ(take(create_cxcan_port(text(row.port), text(row.rate))), failure(row.error));
        EXPECT_EQ(lastError(), row.error);
    }
}

TEST(CanPorts, ABadNameIsEscapedInTheEnvelopeAndKeptAsIsInTheStore) {
    EXPECT_EQ(take(create_pcan_port(text("<USB\t0>"), text("500K"))),
              failure("invalid USB bus: \\u003cUSB\\t0\\u003e"));
    EXPECT_EQ(lastError(), "invalid USB bus: <USB\t0>");
}

}  // namespace
}  // namespace tarvel::testing

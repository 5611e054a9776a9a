// A port that was closed, or whose device hung up, says so in every failure:
// "Port has been closed: " + the cause, "Port has been closed: device hung up"
// for a hang-up; also while Close races with the calls, and up through the
// RS-232 driver and the C API.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "driver/rs232/driver.h"
#include "platform/serial_port.h"
#include "serial/pty.h"
#include "support/envelopes.h"
#include "tarvel/tarvel.h"

namespace tarvel::platform {
namespace {

using namespace std::chrono_literals;
using testing::Pty;

constexpr const char* kClosed = "Port has been closed: Bad file descriptor";
constexpr const char* kHungUp = "Port has been closed: device hung up";

std::unique_ptr<SerialPort> OpenOrFail(const std::string& name) {
    Result<std::unique_ptr<SerialPort>> port = SerialPort::Open(name, 115200);
    EXPECT_TRUE(port.ok()) << port.error().Message();
    return port.ok() ? std::move(port).value() : nullptr;
}

bool StartsWith(const std::string& text, const std::string& prefix) { return text.rfind(prefix, 0) == 0; }

// The operations that must fail with the closed port's text, and how to call each.
struct Operation {
    const char* name;
    std::function<Error(SerialPort&)> call;
};

const std::vector<Operation>& Operations() {
    static const std::vector<Operation> operations = {
        {"Read",
         [](SerialPort& p) {
             uint8_t buffer[10];
             return p.Read(buffer).error;
         }},
        {"Drain", [](SerialPort& p) { return p.Drain(); }},
        {"DiscardInput", [](SerialPort& p) { return p.DiscardInput(); }},
        {"SetReadTimeout", [](SerialPort& p) { return p.SetReadTimeout(100); }},
    };
    return operations;
}

TEST(ClosedPort, EveryOperationAfterCloseSaysSo) {
    Pty pty;
    std::unique_ptr<SerialPort> port = OpenOrFail(pty.SlaveName());
    ASSERT_NE(port, nullptr);
    ASSERT_FALSE(port->Close());
    for (const Operation& op : Operations()) {
        SCOPED_TRACE(op.name);
        EXPECT_EQ(op.call(*port).Message(), kClosed);
    }
}

TEST(ClosedPort, HangUpSaysSoOnEveryRead) {
    Pty pty;
    std::unique_ptr<SerialPort> port = OpenOrFail(pty.SlaveName());
    ASSERT_NE(port, nullptr);
    ASSERT_FALSE(port->SetReadTimeout(2000));
    pty.CloseMaster();
    // The first read sees the end of the stream, the later ones an I/O error
    // from the tty: both are the same hang-up to the caller.
    for (int read = 0; read < 3; ++read) {
        SCOPED_TRACE(read);
        uint8_t buffer[10];
        const auto start = std::chrono::steady_clock::now();
        SerialIo io = port->Read(buffer);
        EXPECT_EQ(io.count, 0u);
        EXPECT_TRUE(io.end_of_stream);
        EXPECT_EQ(io.error.Message(), kHungUp);
        EXPECT_TRUE(Is(io.error, SerialPortErrors().HungUp));
        EXPECT_LT(std::chrono::steady_clock::now() - start, 1s) << "a hang-up read as silence";
    }
    EXPECT_EQ(port->DiscardInput().Message(), kHungUp);
    EXPECT_FALSE(port->Close());
}

// The driver keeps the hang-up testable as the end of the stream (a flush
// takes it for silence) and passes its text on.
TEST(ClosedPort, DriverReportsTheHangUpAsEndOfStream) {
    Pty pty;
    auto driver = driver::rs232::NewDriver({pty.SlaveName(), 115200});
    ASSERT_TRUE(driver.ok()) << driver.error().Message();
    pty.CloseMaster();
    driver::ReceiveResult r = (*driver)->Receive(1);
    EXPECT_EQ(r.count, 0);
    EXPECT_EQ(r.error.Message(), kHungUp);
    EXPECT_TRUE(Is(r.error, driver::EndOfStream()));
    EXPECT_FALSE((*driver)->Close());
}

// The adapter is unplugged while the host waits for the answer.
TEST(ClosedPort, HostSeesTheHangUp) {
    using tarvel::testing::C;
    using tarvel::testing::Failed;
    using tarvel::testing::Ok;
    using tarvel::testing::Take;
    Pty pty;
    ASSERT_EQ(Take(create_serial_port(C(pty.SlaveName()), 115200)), Ok());
    std::thread unplug([&] {
        EXPECT_EQ(pty.Collect(10, 5s).size(), 10u) << "no request arrived";
        pty.CloseMaster();
    });
    EXPECT_EQ(Take(read_int(1, 0x604100, C("U16"))), Failed(kHungUp));
    EXPECT_EQ(tarvel::testing::LastError(), kHungUp);
    unplug.join();
    // The calls after it say the same: the input dropped before each request
    // is a hang-up too.
    EXPECT_EQ(Take(read_int(1, 0x604100, C("U16"))), Failed(kHungUp));
    EXPECT_EQ(Take(write_string(1, 0x100800, C("text"))), Failed(kHungUp));
    EXPECT_EQ(Take(close_session()), Ok());
}

// Close at arbitrary moments while other threads read, drain and set the
// timeout: each of them ends, and every failure has the closed port's form.
TEST(ClosedPort, CloseRacingWithCallsGivesTheDocumentedText) {
    for (int round = 0; round < 40; ++round) {
        SCOPED_TRACE(round);
        Pty pty;
        std::unique_ptr<SerialPort> port = OpenOrFail(pty.SlaveName());
        ASSERT_NE(port, nullptr);
        ASSERT_FALSE(port->SetReadTimeout(5));
        std::vector<std::thread> threads;
        std::vector<std::string> failures(Operations().size());
        for (size_t i = 0; i < Operations().size(); ++i) {
            threads.emplace_back([&, i] {
                for (;;) {
                    Error err = Operations()[i].call(*port);
                    if (err) {
                        failures[i] = err.Message();
                        return;
                    }
                }
            });
        }
        std::this_thread::sleep_for(std::chrono::microseconds(250 * (round % 8)));
        EXPECT_FALSE(port->Close());
        for (auto& t : threads) t.join();
        for (size_t i = 0; i < failures.size(); ++i) {
            EXPECT_TRUE(StartsWith(failures[i], "Port has been closed: "))
                << Operations()[i].name << ": " << failures[i];
        }
    }
}

}  // namespace
}  // namespace tarvel::platform

// Tests of the Windows Runtime backend over the fake runtime classes: the
// fakes are installed for each test, and each test ends with every fake
// object released (no reference leaked, none released twice), every
// delegate of the backend gone, and no departure from the platform's
// metadata recorded.
#pragma once

#include <gtest/gtest.h>

#include <windows.h>
#include <tlhelp32.h>

#include <chrono>
#include <thread>

#include "platform/sim/ble_sim.h"
#include "platform/win32/winrt/winrt_platform.h"
#include "winrt/fake/fake_runtime.h"

namespace tarvel::testing::winrt_fake {

inline platform::sim::SimPlatform& Stack() {
    static platform::sim::SimPlatform stack;
    return stack;
}

inline bool Eventually(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(5)) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// The threads of this process now.
inline int ThreadCount() {
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return -1;
    THREADENTRY32 entry{};
    entry.dwSize = sizeof entry;
    int count = 0;
    for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry)) {
        if (entry.th32OwnerProcessID == GetCurrentProcessId()) ++count;
    }
    CloseHandle(snapshot);
    return count;
}

class WithFakes : public ::testing::Test {
protected:
    void SetUp() override {
        UseStack(&Stack());
        previous_ = platform::winrt::SetActivationFunction(&FakeActivation);
        TheLedger().ClearViolations();
        over_releases_ = TheLedger().over_releases.load();
    }

    void TearDown() override {
        ExpectAllReleased();
        platform::winrt::SetActivationFunction(previous_);
        Faults().Clear();
        AddressTypes().Clear();
        Stack().ClearFaults();
    }

    // Every fake released, every delegate gone, nothing against the metadata.
    void ExpectAllReleased() {
        EXPECT_TRUE(Stack().WaitIdle(std::chrono::seconds(5)));
        const bool released = Eventually([] {
            return TheLedger().live == 0 && TheLedger().delegate_refs == 0 && platform::winrt::LiveDelegates() == 0;
        });
        EXPECT_TRUE(released) << "alive: " << TheLedger().LiveObjects()
                              << " delegate references held by fakes: " << TheLedger().delegate_refs
                              << ", delegates alive: " << platform::winrt::LiveDelegates();
        EXPECT_EQ(TheLedger().over_releases.load(), over_releases_);
        for (const std::string& v : TheLedger().Violations()) ADD_FAILURE() << "violation: " << v;
        TheLedger().ClearViolations();
    }

private:
    platform::winrt::ActivationFunction previous_ = nullptr;
    long over_releases_ = 0;
};

}  // namespace tarvel::testing::winrt_fake

// Resolving the vendor libraries' entry points, and the once-guard of loading.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <thread>

#include "driver/can/load_once.h"
#include "driver/cxcan/binding.h"
#include "driver/cxcan/vci_api.h"
#include "driver/pcan/binding.h"
#include "driver/pcan/basic_api.h"
#include "driver/errors.h"
#include "platform/dynamic_library.h"

namespace tarvel::testing {
namespace {

using namespace driver;

// Stand-in entry points: each counts its calls and answers a fixed value.
std::atomic<int> g_calls{0};

pcan::TPCANStatus CanInitialize(pcan::TPCANHandle, pcan::TPCANBaudrate, pcan::TPCANType, uint32_t, uint16_t) {
    ++g_calls;
    return 0;
}
// Stands in for the three entries that take just a handle: CAN_Uninitialize, CAN_GetStatus and
// CAN_Reset. Its nonzero answer lets a test see the status number in the error message.
pcan::TPCANStatus CanChannel(pcan::TPCANHandle) {
    ++g_calls;
    return 0x1400;
}
pcan::TPCANStatus CanRead(pcan::TPCANHandle, pcan::TPCANMsg* m, pcan::TPCANTimestamp*) {
    ++g_calls;
    m->ID = 0x581;
    return 0;
}
// Answers a failure status, so the binding's Write has something to turn into text.
pcan::TPCANStatus CanWrite(pcan::TPCANHandle, pcan::TPCANMsg*) {
    ++g_calls;
    return 0x1;
}
// May write up to 256 bytes, so the caller's buffer must be at least that long. The status is
// printed in hex without a prefix, as in "text of 1400".
pcan::TPCANStatus CanErrorText(pcan::TPCANStatus status, pcan::TPCANLanguage, char* buffer) {
    ++g_calls;
    std::snprintf(buffer, 256, "text of %X", static_cast<unsigned>(status));
    return 0;
}
pcan::TPCANStatus CanValue(pcan::TPCANHandle, pcan::TPCANParameter, void*, uint32_t) {
    ++g_calls;
    return 0;
}

// Maps exported names to addresses as a loaded library would. The map is static because lookups
// built on it keep a reference.
const std::map<std::string, void*>& pcanExports() {
    static const std::map<std::string, void*> m = {
        {"CAN_Initialize", reinterpret_cast<void*>(&CanInitialize)},
        {"CAN_Uninitialize", reinterpret_cast<void*>(&CanChannel)},
        {"CAN_Read", reinterpret_cast<void*>(&CanRead)},
        {"CAN_Write", reinterpret_cast<void*>(&CanWrite)},
        {"CAN_GetErrorText", reinterpret_cast<void*>(&CanErrorText)},
        {"CAN_GetStatus", reinterpret_cast<void*>(&CanChannel)},
        {"CAN_GetValue", reinterpret_cast<void*>(&CanValue)},
        {"CAN_SetValue", reinterpret_cast<void*>(&CanValue)},
        {"CAN_Reset", reinterpret_cast<void*>(&CanChannel)},
    };
    return m;
}

// A lookup over pcanExports() without `missing`, recording what was asked.
can::SymbolLookup lookupWithout(const std::map<std::string, void*>& exports, std::set<std::string> missing,
                                std::vector<std::string>* asked = nullptr) {
    // The map is captured by reference and must outlive the lookup; the missing names are copied
    // because callers pass temporaries.
    return [&exports, missing, asked](const char* name) -> void* {
        // Recorded before the missing check, so a name that is not found still appears in the
        // list.
        if (asked) asked->push_back(name);
        if (missing.count(name)) return nullptr;
        auto it = exports.find(name);
        return it == exports.end() ? nullptr : it->second;
    };
}

// Each call of ResolvedBasic, run once; returns its status.
std::map<std::string, pcan::TPCANStatus> callEach(pcan::ResolvedBasic& b) {
    pcan::TPCANMsg m{};
    pcan::TPCANTimestamp t{};
    char text[257] = {};
    uint32_t v = 0;
    // A braced list is evaluated from left to right, so each entry is called exactly once in the
    // order written. The map then sorts the results by name, which is why the checks go by name
    // and not by position.
    return {
        {"CAN_Initialize", b.Initialize(0x51, 0x1C, 0, 0, 0)},
        {"CAN_Uninitialize", b.Uninitialize(0x51)},
        {"CAN_Read", b.Read(0x51, &m, &t)},
        {"CAN_Write", b.Write(0x51, &m)},
        {"CAN_GetErrorText", b.GetErrorText(0x20, 9, text)},
        {"CAN_GetStatus", b.GetStatus(0x51)},
        {"CAN_GetValue", b.GetValue(0x51, 0x0D, &v, 4)},
        {"CAN_SetValue", b.SetValue(0x51, 0x07, &v, 4)},
        {"CAN_Reset", b.Reset(0x51)},
    };
}

TEST(PcanEntries, AreLookedUpOnceEachInOrder) {
    std::vector<std::string> asked;
    pcan::ResolvedBasic b;
    ASSERT_TRUE(b.Resolve(lookupWithout(pcanExports(), {}, &asked)));
    // Compares the whole list, so a name asked for twice or in another order fails too.
    EXPECT_EQ(asked, (std::vector<std::string>{"CAN_Initialize", "CAN_Uninitialize", "CAN_Read", "CAN_Write",
                                               "CAN_GetErrorText", "CAN_GetStatus", "CAN_GetValue", "CAN_SetValue",
                                               "CAN_Reset"}));
}

TEST(PcanEntries, AMissingRequiredEntryPointLeavesNothingResolved) {
    for (const char* required : {"CAN_Initialize", "CAN_Read", "CAN_Write"}) {
        pcan::ResolvedBasic b;
        EXPECT_FALSE(b.Resolve(lookupWithout(pcanExports(), {required})));
        // One missing required name discards the other eight that were found: the table is all or
        // nothing.
        EXPECT_FALSE(b.Resolved());
        // The counter is shared by the whole file, so it is set back before each round of calls.
        g_calls = 0;
        for (const auto& [name, status] : callEach(b)) EXPECT_EQ(status, pcan::PCAN_ERROR_INITIALIZE) << name;
        // The statuses alone would not show that the found entries were dropped as well; a count
        // of zero does.
        EXPECT_EQ(g_calls, 0) << required;
    }
}

TEST(PcanEntries, AMissingOptionalEntryPointAnswersNotInitialised) {
    for (const char* optional :
         {"CAN_Uninitialize", "CAN_GetErrorText", "CAN_GetStatus", "CAN_GetValue", "CAN_SetValue", "CAN_Reset"}) {
        pcan::ResolvedBasic b;
        ASSERT_TRUE(b.Resolve(lookupWithout(pcanExports(), {optional})));
        g_calls = 0;
        for (const auto& [name, status] : callEach(b)) {
            if (name == optional) {
                EXPECT_EQ(status, pcan::PCAN_ERROR_INITIALIZE) << name;
            } else {
                EXPECT_NE(status, pcan::PCAN_ERROR_INITIALIZE) << name;
            }
        }
        // Nine entries less the missing one.
        EXPECT_EQ(g_calls, 8) << optional;
    }
}

TEST(PcanEntries, WithoutErrorTextEveryFailureEndsInTheStatusNumber) {
    auto b = std::make_shared<pcan::ResolvedBasic>();
    ASSERT_TRUE(b->Resolve(lookupWithout(pcanExports(), {"CAN_GetErrorText", "CAN_Reset"})));
    auto lib = std::make_shared<pcan::PCanLibStatic>(b, "p");
    EXPECT_EQ(lib->Write(0x51, pcan::TPCANMsg{}).Message(), "CAN_Write failed: PCAN error 0x1");
    EXPECT_EQ(lib->Uninitialize(0x51).Message(), "CAN_Uninitialize failed: PCAN error 0x1400");
    EXPECT_EQ(lib->Reset(0x51).Message(), "CAN_Reset failed: PCAN error 0x4000000");
}

TEST(PcanEntries, WithErrorTextAMissingResetGetsTheVendorsText) {
    auto b = std::make_shared<pcan::ResolvedBasic>();
    ASSERT_TRUE(b->Resolve(lookupWithout(pcanExports(), {"CAN_Reset"})));
    auto lib = std::make_shared<pcan::PCanLibStatic>(b, "p");
    // The status comes from the table's default, yet it is still passed to the library's text
    // function like any other failure.
    EXPECT_EQ(lib->Reset(0x51).Message(), "CAN_Reset failed: text of 4000000");
}

// VCI stand-ins.
uint32_t VciOpen(uint32_t, uint32_t, uint32_t) { return 1; }
// In this table 1 means success and an unresolved entry answers 0, the reverse of the PCAN table,
// where 0 is success.
uint32_t VciClose(uint32_t, uint32_t) { return 1; }
uint32_t VciInit(uint32_t, uint32_t, uint32_t, cxcan::VCI_INIT_CONFIG*) { return 1; }
uint32_t VciChannel(uint32_t, uint32_t, uint32_t) { return 1; }
// Returns the count it was given, so a send of one frame counts as complete.
uint32_t VciTransmit(uint32_t, uint32_t, uint32_t, cxcan::VCI_CAN_OBJ*, uint32_t n) { return n; }
// Reports one frame on each call, so a Receive that finds nothing must come from the missing
// entry.
uint32_t VciReceive(uint32_t, uint32_t, uint32_t, cxcan::VCI_CAN_OBJ* f, uint32_t, int32_t) {
    f->ID = 0x581;
    return 1;
}

// VciChannel serves the four entries that take type, index and channel: start, reset, clear buffer
// and receive count.
const std::map<std::string, void*>& vciExports() {
    static const std::map<std::string, void*> m = {
        {"VCI_OpenDevice", reinterpret_cast<void*>(&VciOpen)},
        {"VCI_CloseDevice", reinterpret_cast<void*>(&VciClose)},
        {"VCI_InitCAN", reinterpret_cast<void*>(&VciInit)},
        {"VCI_StartCAN", reinterpret_cast<void*>(&VciChannel)},
        {"VCI_ResetCAN", reinterpret_cast<void*>(&VciChannel)},
        {"VCI_Transmit", reinterpret_cast<void*>(&VciTransmit)},
        {"VCI_Receive", reinterpret_cast<void*>(&VciReceive)},
        {"VCI_ClearBuffer", reinterpret_cast<void*>(&VciChannel)},
        {"VCI_GetReceiveNum", reinterpret_cast<void*>(&VciChannel)},
    };
    return m;
}

TEST(VciEntries, AreLookedUpInOrderAndNeedOpenAndClose) {
    std::vector<std::string> asked;
    cxcan::ResolvedVci all;
    ASSERT_TRUE(all.Resolve(lookupWithout(vciExports(), {}, &asked)));
    EXPECT_EQ(asked, (std::vector<std::string>{"VCI_OpenDevice", "VCI_CloseDevice", "VCI_InitCAN", "VCI_StartCAN",
                                               "VCI_ResetCAN", "VCI_Transmit", "VCI_Receive", "VCI_ClearBuffer",
                                               "VCI_GetReceiveNum"}));
    for (const char* required : {"VCI_OpenDevice", "VCI_CloseDevice"}) {
        cxcan::ResolvedVci v;
        EXPECT_FALSE(v.Resolve(lookupWithout(vciExports(), {required})));
        // Both answer 0 whichever of the two is missing, so the one that was found is not kept
        // either.
        EXPECT_EQ(v.OpenDevice(4, 0, 0), 0u) << required;
        EXPECT_EQ(v.CloseDevice(4, 0), 0u) << required;
    }
}

TEST(VciEntries, WithoutReceiveNoFrameEverArrives) {
    auto v = std::make_shared<cxcan::ResolvedVci>();
    ASSERT_TRUE(v->Resolve(lookupWithout(vciExports(), {"VCI_Receive"})));
    cxcan::CXCanLibStatic lib(v, "p");
    // The missing entry acts as a count of 0 and not as the all-ones error value, so a caller that
    // polls sees a quiet bus and runs into its own deadline.
    auto r = lib.Receive(4, 0, 0, 10);
    EXPECT_FALSE(r.frame);
    EXPECT_FALSE(r.error);
}

TEST(VciEntries, WithoutTransmitEverySendFailsWithCountZero) {
    auto v = std::make_shared<cxcan::ResolvedVci>();
    ASSERT_TRUE(v->Resolve(lookupWithout(vciExports(), {"VCI_Transmit"})));
    cxcan::CXCanLibStatic lib(v, "p");
    // The default count of 0 is not the expected 1, so the usual transmit error appears without a
    // special case for the missing entry.
    Error err = lib.Transmit(4, 0, 0, cxcan::VCI_CAN_OBJ{});
    EXPECT_EQ(err.Message(), "failed to transmit data: sent=0");
    EXPECT_TRUE(Is(err, driver::Errors().FailedToTransmit));
}

TEST(VciEntries, WithoutInitOrStartTheAdapterDoesNotComeUp) {
    for (const char* missing : {"VCI_InitCAN", "VCI_StartCAN"}) {
        auto v = std::make_shared<cxcan::ResolvedVci>();
        // Init and start are optional when the table is resolved; their absence shows up later,
        // when Open gets 0 for channel 0.
        ASSERT_TRUE(v->Resolve(lookupWithout(vciExports(), {missing})));
        auto lib = std::make_shared<cxcan::CXCanLibStatic>(v, "p");
        auto opened = lib->Open(std::make_shared<const cxcan::Config>(cxcan::Config{4, 0, "CAN1", 500000, {}}));
        ASSERT_FALSE(opened.ok());
        EXPECT_EQ(opened.error().Message(), std::string(missing) == "VCI_InitCAN"
                                                ? "failed to initialize channel: channel=0"
                                                : "failed to start channel: channel=0");
    }
}

TEST(EntryTables, AMissingRequiredEntryPointIsNamed) {
    // Each row resolves a temporary table through a lambda, which lets two unrelated table types
    // share one loop.
    const struct Case {
        std::string missing;
        std::function<bool(const can::SymbolLookup&, std::string*)> resolve;
        const std::map<std::string, void*>* exports;
    } cases[] = {
        {"CAN_Initialize", [](auto& l, auto* m) { return pcan::ResolvedBasic().Resolve(l, m); }, &pcanExports()},
        {"CAN_Read", [](auto& l, auto* m) { return pcan::ResolvedBasic().Resolve(l, m); }, &pcanExports()},
        {"CAN_Write", [](auto& l, auto* m) { return pcan::ResolvedBasic().Resolve(l, m); }, &pcanExports()},
        {"VCI_OpenDevice", [](auto& l, auto* m) { return cxcan::ResolvedVci().Resolve(l, m); }, &vciExports()},
        {"VCI_CloseDevice", [](auto& l, auto* m) { return cxcan::ResolvedVci().Resolve(l, m); }, &vciExports()},
    };
    for (const Case& c : cases) {
        // A value that is no entry's name, so the check below proves that Resolve wrote to it.
        std::string named = "none";
        EXPECT_FALSE(c.resolve(lookupWithout(*c.exports, {c.missing}), &named)) << c.missing;
        EXPECT_EQ(named, c.missing);
        // An optional one missing as well does not hide the required one.
        named = "none";
        // CAN_Reset belongs to one table and VCI_Receive to the other. The name that a table does
        // not ask for has no effect, so one set serves all rows.
        EXPECT_FALSE(c.resolve(lookupWithout(*c.exports, {c.missing, "CAN_Reset", "VCI_Receive"}), &named));
        EXPECT_EQ(named, c.missing);
    }
}

TEST(EntryTables, ListsGiveTheTablesTheirRequiredEntryPoints) {
    std::set<std::string> required;
    // Reads the flags from the entry lists themselves, so making an entry required or optional
    // also needs a change to the expected set.
    for (const auto& e : pcan::kBasicEntries) {
        if (e.required) required.insert(e.name);
    }
    for (const auto& e : cxcan::kVciEntries) {
        if (e.required) required.insert(e.name);
    }
    EXPECT_EQ(required,
              (std::set<std::string>{"CAN_Initialize", "CAN_Read", "CAN_Write", "VCI_OpenDevice", "VCI_CloseDevice"}));
}

TEST(ProcessEntries, BindingNothingLoadedKeepsTheDefaults) {
    can::ProcessEntries<pcan::ResolvedBasic> process;
    Error reason;
    // A default-constructed library has nothing loaded. Init then returns 0 and gives the cause
    // through the last argument, with the path in front.
    EXPECT_EQ(process.Init(platform::DynamicLibrary(), "/x/PCANBasic.dll", &reason), 0);
    EXPECT_EQ(reason.Message(), "/x/PCANBasic.dll: not loaded");
    EXPECT_FALSE(process.entries().Resolved());
    g_calls = 0;
    for (const auto& [name, status] : callEach(process.entries()))
        EXPECT_EQ(status, pcan::PCAN_ERROR_INITIALIZE) << name;
    EXPECT_EQ(g_calls, 0);
    auto shared = process.Shared();
    // The shared pointer refers to the process's own table, not to a copy, so its holders use the
    // same entries.
    EXPECT_EQ(shared.get(), &process.entries());
}

// A small payload; the tests compare its address for identity and its number for content.
struct Thing {
    int n;
};

TEST(LoadOnce, AFailedLoadIsFinal) {
    can::LoadOnce<Thing> once;
    Error first = Error::New("first failure");
    Error later = Error::New("not loaded");
    int runs = 0;
    // The return type is spelled out because the body returns a plain Error, which has to convert
    // to the Result that Get expects.
    auto failing = [&]() -> Result<std::shared_ptr<Thing>> {
        ++runs;
        return first;
    };
    auto working = [&]() -> Result<std::shared_ptr<Thing>> {
        ++runs;
        return std::make_shared<Thing>(Thing{7});
    };
    // The caller that runs the loader gets the loader's own error; the second argument is kept for
    // callers that come after a failure.
    auto a = once.Get(failing, later);
    ASSERT_FALSE(a.ok());
    EXPECT_EQ(a.error(), first);
    // This loader would succeed but is not run: the earlier failure stands, and the caller gets
    // its own second argument back.
    auto b = once.Get(working, later);
    ASSERT_FALSE(b.ok());
    EXPECT_EQ(b.error(), later);
    EXPECT_EQ(runs, 1);
}

TEST(LoadOnce, RunsOnceForManyThreadsAndAllGetTheSameObject) {
    can::LoadOnce<Thing> once;
    std::atomic<int> runs{0};
    auto load = [&]() -> Result<std::shared_ptr<Thing>> {
        ++runs;
        // Keeps the load in progress long enough for other threads to arrive, so they have to wait
        // for it instead of starting another.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return std::make_shared<Thing>(Thing{7});
    };
    std::vector<std::thread> threads;
    // Sized before the threads start, so each one writes its own element without a lock and the
    // vector does not move.
    std::vector<Thing*> seen(8, nullptr);
    for (int i = 0; i < 8; ++i) {
        threads.emplace_back([&, i] {
            auto r = once.Get(load, Error::New("later"));
            // A failed Get leaves the slot null, which the check after the join reports. The plain
            // pointer is good for as long as once holds the object.
            if (r.ok()) seen[i] = r->get();
        });
    }
    // The joins must come first: they make the threads' writes to seen visible and complete.
    for (auto& t : threads) t.join();
    EXPECT_EQ(runs, 1);
    for (Thing* p : seen) {
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p, seen[0]);
        EXPECT_EQ(p->n, 7);
    }
}

}  // namespace
}  // namespace tarvel::testing

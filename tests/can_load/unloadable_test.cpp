// Vendor files that are carried but do not become usable libraries: a file
// the system refuses to load (as on a temporary directory mounted noexec),
// and a library without the vendor's entry points. The create's text starts
// as always ("init_pcan_dll failed", "failed to load library: init_dll
// failed") and keeps the loader's reason, which is logged too. Its own
// program, with a table of carried files of its own in place of the test
// variant's, because loading happens once per process.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "can/log_capture.h"
#include "can_load/temp_dir_at.h"
#include "tarvel/tarvel.h"

namespace tarvel::can_load {
namespace {

using tarvel::testing::AttrOf;
using tarvel::testing::LogCapture;

std::string error(char* envelope) {
    std::string s(envelope);
    free_string(envelope);
    const std::string head = R"({"ok":false,"data":null,"unit":null,"error":")";
    if (s.rfind(head, 0) != 0) return "not a failure: " + s;
    return s.substr(head.size(), s.size() - head.size() - 2);
}

// A temporary directory of this program's own: other tests place the real
// stand-ins under the same names.
std::string ownTempDir() {
    const auto dir = std::filesystem::absolute("tarvel-can-load-unloadable");
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir.string();
}

struct Case {
    const char* what;
    char* (*create)(char*, char*);
    const char* port;
    std::string head;    // how the first text starts
    const char* reason;  // a piece of the loader's reason
    const char* file;    // the file the log names
    const char* logged;  // the log record's message
    std::string later;   // every later create
};

TEST(CanLoadUnloadable, TheLoadersReasonIsKeptInTheTextAndTheLog) {
    TempDirAt temp(ownTempDir());
    const Case cases[] = {
        {"a file that is no library", create_pcan_port, "USB0", "init_pcan_dll failed: load library ",
         "PCANBasic.dll: ", "PCANBasic.dll", "init_pcan_dll failed", "pcan lib not initialized"},
        {"a library without the VCI entry points", create_cxcan_port, "CAN1",
         "failed to load library: init_dll failed: ", "ControlCAN.dll has no entry point VCI_OpenDevice",
         "ControlCAN.dll", "init_dll failed", "failed to load library"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LogCapture log;
        const std::string first = error(c.create(const_cast<char*>(c.port), const_cast<char*>("500K")));
        EXPECT_EQ(first.rfind(c.head, 0), 0u) << first;
        EXPECT_NE(first.find(c.reason), std::string::npos) << first;
        // A reason that ends in ": " is followed by the system's own words.
        const std::string reason = c.reason;
        if (reason.back() == ' ') {
            EXPECT_GT(first.size(), first.find(reason) + reason.size()) << first;
        }
        auto records = log.WithMessage(c.logged);
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0].level, log::Level::Error);
        EXPECT_NE(AttrOf(records[0], "err").find(c.reason), std::string::npos) << AttrOf(records[0], "err");
        EXPECT_NE(AttrOf(records[0], "path").find(c.file), std::string::npos) << AttrOf(records[0], "path");
        EXPECT_EQ(error(c.create(const_cast<char*>(c.port), const_cast<char*>("500K"))), c.later);
    }
}

}  // namespace
}  // namespace tarvel::can_load

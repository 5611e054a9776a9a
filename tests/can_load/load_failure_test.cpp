// A vendor library that cannot be written out on first use: the first CAN
// create reports why, and the failure is final for the process. Its own
// program, because the loading happens once per process.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "can_load/temp_dir_at.h"
#include "tarvel/tarvel.h"

namespace tarvel::can_load {
namespace {

std::string error(char* envelope) {
    std::string s(envelope);
    free_string(envelope);
    const std::string head = R"({"ok":false,"data":null,"unit":null,"error":")";
    if (s.rfind(head, 0) != 0) return "not a failure: " + s;
    return s.substr(head.size(), s.size() - head.size() - 2);
}

// A regular file where the temporary directory should be: nothing can be made inside it.
std::string notADirectory() {
    const auto path = std::filesystem::absolute("tarvel-can-load-not-a-directory");
    std::ofstream(path) << "a file, not a directory\n";
    return path.string();
}

TEST(CanLoadFailure, PcanFirstReportsTheWriteThenNotInitialized) {
    {
        TempDirAt temp(notADirectory());
        const std::string first = error(create_pcan_port(const_cast<char*>("USB0"), const_cast<char*>("500K")));
        EXPECT_EQ(first.rfind("write dll to temp failed: ", 0), 0u) << first;
        EXPECT_GT(first.size(), std::string("write dll to temp failed: ").size()) << first;
    }
    // A usable directory now makes no difference.
    EXPECT_EQ(error(create_pcan_port(const_cast<char*>("USB0"), const_cast<char*>("500K"))),
              "pcan lib not initialized");
    EXPECT_EQ(error(create_pcan_port(const_cast<char*>("USB1"), const_cast<char*>("250K"))),
              "pcan lib not initialized");
}

TEST(CanLoadFailure, CxcanFirstReportsTheWriteThenFailedToLoad) {
    {
        TempDirAt temp(notADirectory());
        const std::string first = error(create_cxcan_port(const_cast<char*>("CAN1"), const_cast<char*>("500K")));
        EXPECT_EQ(first.rfind("failed to load library: write dll to temp (", 0), 0u) << first;
        EXPECT_EQ(first.back(), ')') << first;
    }
    EXPECT_EQ(error(create_cxcan_port(const_cast<char*>("CAN1"), const_cast<char*>("500K"))), "failed to load library");
}

}  // namespace
}  // namespace tarvel::can_load

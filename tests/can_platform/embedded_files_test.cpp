// The embedded file store: the generated tables and the lookup by name.
#include "platform/embedded_files.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "can_platform/scratch.h"
#include "platform/file_errors.h"

namespace canp_test {
// The namespace and name must match the definition that is linked in, otherwise the test fails at
// link time.
std::span<const tarvel::platform::EmbeddedFile> TestEmbeddedFiles();
}

namespace tarvel::platform {
namespace {

using canp_test::Bytes;
using canp_test::ReadBytes;

// A span has no comparison operator, so its bytes are copied into a vector that EXPECT_EQ can
// compare and print.
std::vector<uint8_t> ToVector(std::span<const uint8_t> bytes) { return {bytes.begin(), bytes.end()}; }

TEST(EmbeddedFiles, GeneratedTableHoldsTheFilesBytes) {
    auto table = canp_test::TestEmbeddedFiles();
    ASSERT_EQ(table.size(), 3u);

    auto hello = FindEmbeddedFile(table, "text/hello.txt");
    ASSERT_TRUE(hello.ok()) << hello.error().Message();
    EXPECT_EQ(ToVector(*hello), Bytes("hello, embedded\n"));

    auto empty = FindEmbeddedFile(table, "empty.bin");
    ASSERT_TRUE(empty.ok());
    EXPECT_EQ(empty->size(), 0u);

    // The expected bytes are read from disk when the test runs, so the table and the file at
    // CANP_PROBE_1 must come from the same build.
    auto probe = FindEmbeddedFile(table, "lib/probe_1");
    ASSERT_TRUE(probe.ok());
    EXPECT_EQ(ToVector(*probe), ReadBytes(CANP_PROBE_1));
}

TEST(EmbeddedFiles, AbsentNameSaysSoAndNamesTheFile) {
    // Near misses of the stored "text/hello.txt": other case, a trailing space, the directory left
    // off, and no name. The lookup has to be exact.
    const char* absent[] = {"text/HELLO.txt", "text/hello.txt ", "hello.txt", ""};
    for (const char* name : absent) {
        auto file = FindEmbeddedFile(canp_test::TestEmbeddedFiles(), name);
        ASSERT_FALSE(file.ok()) << name;
        EXPECT_TRUE(Is(file.error(), FileErrors().NotEmbedded));
        // The name is put in front unquoted, so for the empty name the message starts with the
        // colon.
        EXPECT_EQ(file.error().Message(), std::string(name) + ": file is not embedded in this build");
    }
}

// The test variant carries the simulated vendor libraries this tree builds.
TEST(EmbeddedFiles, LibraryCarriesTheStandInsThatAreBuilt) {
    std::vector<std::string> expected;
    struct Standin {
        const char* name;
        const char* path;  // nullptr: not built here
    };
    const Standin standins[] = {
#ifdef CANP_PCANBASIC_STANDIN
        {"dll/PCANBasic.dll", CANP_PCANBASIC_STANDIN},
#else
        {"dll/PCANBasic.dll", nullptr},
#endif
#ifdef CANP_CONTROLCAN_STANDIN
        {"dll/ControlCAN.dll", CANP_CONTROLCAN_STANDIN},
#else
        {"dll/ControlCAN.dll", nullptr},
#endif
    };
    for (const Standin& s : standins) {
        auto file = ReadEmbeddedFile(s.name);
        if (s.path == nullptr) {
            EXPECT_TRUE(Is(file.error(), FileErrors().NotEmbedded)) << s.name;
            // A library that isn't built stays out of expected, so the comparison of names below
            // also fails if the store lists it.
            continue;
        }
        expected.push_back(s.name);
        ASSERT_TRUE(file.ok()) << file.error().Message();
        EXPECT_EQ(ToVector(*file), ReadBytes(s.path)) << s.name;
    }
    // Sorting both lists leaves the store's order open, while the comparison still catches an
    // extra, missing or repeated name.
    auto names = EmbeddedFileNames();
    std::sort(names.begin(), names.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(names, expected);
}

}  // namespace
}  // namespace tarvel::platform

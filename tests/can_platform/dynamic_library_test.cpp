// Loading a library by full path and finding its entry points by name.
#include "platform/dynamic_library.h"

#include <gtest/gtest.h>

namespace tarvel::platform {
namespace {

using ProbeFn = int (*)();

// The cast must match the real signature of the entry point, because the lookup returns a bare
// address. A missing entry point gives -1, which differs from the 1 and 2 the probes answer.
int Answer(const DynamicLibrary& lib) {
    auto fn = reinterpret_cast<ProbeFn>(lib.Symbol("canp_probe_answer"));
    return fn ? fn() : -1;
}

TEST(DynamicLibrary, LoadsByFullPathAndFindsEntryPoints) {
    auto lib = DynamicLibrary::Load(CANP_PROBE_1);
    ASSERT_TRUE(lib.ok()) << lib.error().Message();
    EXPECT_TRUE(lib->loaded());
    EXPECT_EQ(Answer(*lib), 1);
    EXPECT_EQ(lib->Symbol("canp_probe_missing"), nullptr);
    EXPECT_EQ(lib->Symbol(nullptr), nullptr);
}

// Both export the same name and are loaded at once, so each lookup must stay within its own
// library; a mix-up would give the same answer twice.
TEST(DynamicLibrary, TwoBuildsOfOneLibraryStayApart) {
    auto one = DynamicLibrary::Load(CANP_PROBE_1);
    auto two = DynamicLibrary::Load(CANP_PROBE_2);
    ASSERT_TRUE(one.ok() && two.ok());
    EXPECT_EQ(Answer(*one), 1);
    EXPECT_EQ(Answer(*two), 2);
}

TEST(DynamicLibrary, UnloadLeavesNothingToCall) {
    auto lib = DynamicLibrary::Load(CANP_PROBE_1);
    ASSERT_TRUE(lib.ok());
    DynamicLibrary moved = std::move(lib.value());
    // The result still holds an object after the move, but an empty one: ownership of the loaded
    // library has passed on.
    EXPECT_FALSE(lib->loaded());
    EXPECT_TRUE(moved.loaded());
    moved.Unload();
    EXPECT_FALSE(moved.loaded());
    EXPECT_EQ(moved.Symbol("canp_probe_answer"), nullptr);
}

TEST(DynamicLibrary, RefusesWhatIsNotAFullPathOrNoLibrary) {
    struct Case {
        const char* path;
        const char* text;  // part of the error text
    };
    // The last path is a full one, so it passes the path check and fails only in the loader.
    const Case cases[] = {
        {"canp_probe_1", "not a full path"},  // would be searched for
        {"./canp_probe_1", "not a full path"},
        {"", "not a full path"},
        {CANP_PROBE_1 ".absent", "load library"},
    };
    for (const Case& c : cases) {
        auto lib = DynamicLibrary::Load(c.path);
        ASSERT_FALSE(lib.ok()) << c.path;
        EXPECT_NE(lib.error().Message().find(c.text), std::string::npos) << c.path << ": " << lib.error().Message();
    }
}

}  // namespace
}  // namespace tarvel::platform

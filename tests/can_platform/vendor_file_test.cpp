// Writing a carried vendor library to a file and loading it: reuse of an
// identical file, replacement of a different one, refusal of a swapped one.
#include "platform/vendor_file.h"

#include <gtest/gtest.h>

#include "can_platform/scratch.h"
#include "platform/file_errors.h"
#include "platform/temp_dir.h"

namespace tarvel::platform {
namespace {

using canp_test::Bytes;
using canp_test::ReadBytes;
using canp_test::ScratchDir;
using canp_test::WriteBytes;
namespace fs = std::filesystem;

using ProbeFn = int (*)();

int Answer(const DynamicLibrary& lib) {
    auto fn = reinterpret_cast<ProbeFn>(lib.Symbol("canp_probe_answer"));
    return fn ? fn() : -1;
}

// Names in the directory other than the placed file: leftovers of a write.
std::vector<std::string> OtherEntries(const fs::path& dir, const std::string& keep) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) {
        if (entry.path().filename() != keep) names.push_back(entry.path().filename().string());
    }
    return names;
}

class VendorFile : public ::testing::Test {
protected:
    ScratchDir scratch;
    std::string dir = (scratch.path() / "private").string();
    std::vector<uint8_t> image = ReadBytes(CANP_PROBE_1);
};

TEST_F(VendorFile, WritesANewFileIntoAFreshDirectory) {
    auto path = PlaceVendorFile(dir, "Probe.dll", image);
    ASSERT_TRUE(path.ok()) << path.error().Message();
    EXPECT_EQ(*path, JoinPath(dir, "Probe.dll"));
    EXPECT_EQ(ReadBytes(*path), image);
    EXPECT_TRUE(OtherEntries(dir, "Probe.dll").empty());
}

TEST_F(VendorFile, ReusesAnIdenticalFileWithoutWritingIt) {
    auto first = PlaceVendorFile(dir, "Probe.dll", image);
    ASSERT_TRUE(first.ok());
    // An old time stamp shows whether the file was written again.
    const auto old_time = fs::last_write_time(*first) - std::chrono::hours(24);
    fs::last_write_time(*first, old_time);

    auto second = PlaceVendorFile(dir, "Probe.dll", image);
    ASSERT_TRUE(second.ok()) << second.error().Message();
    EXPECT_EQ(*second, *first);
    EXPECT_EQ(fs::last_write_time(*second), old_time);
    EXPECT_TRUE(OtherEntries(dir, "Probe.dll").empty());
}

TEST_F(VendorFile, ReplacesAFileWithOtherBytes) {
    const std::vector<std::vector<uint8_t>> others = {
        {},                                        // empty
        Bytes("not a library"),                    // shorter
        std::vector<uint8_t>(image.size(), 0x90),  // same length
        [&] {
            auto longer = image;
            longer.push_back(0);
            return longer;
        }(),  // one byte more
    };
    for (const auto& other : others) {
        ASSERT_TRUE(EnsurePrivateDir(dir).ok());
        WriteBytes(JoinPath(dir, "Probe.dll"), other);
        auto path = PlaceVendorFile(dir, "Probe.dll", image);
        ASSERT_TRUE(path.ok()) << path.error().Message();
        EXPECT_EQ(ReadBytes(*path), image) << "from " << other.size() << " bytes";
        EXPECT_TRUE(OtherEntries(dir, "Probe.dll").empty());
    }
}

TEST_F(VendorFile, LoadsThePlacedLibrary) {
    auto path = PlaceVendorFile(dir, "Probe.dll", image);
    ASSERT_TRUE(path.ok());
    auto lib = LoadVerifiedLibrary(*path, image);
    ASSERT_TRUE(lib.ok()) << lib.error().Message();
    EXPECT_EQ(Answer(*lib), 1);
}

TEST_F(VendorFile, RefusesAFileSwappedAfterWriting) {
    auto path = PlaceVendorFile(dir, "Probe.dll", image);
    ASSERT_TRUE(path.ok());
    // Another library entirely, and the right library with one byte changed.
    auto changed = image;
    changed[changed.size() / 2] ^= 0x01;
    for (const auto& swapped : {ReadBytes(CANP_PROBE_2), changed}) {
        WriteBytes(*path, swapped);
        auto lib = LoadVerifiedLibrary(*path, image);
        ASSERT_FALSE(lib.ok());
        EXPECT_TRUE(Is(lib.error(), FileErrors().ContentMismatch)) << lib.error().Message();
        EXPECT_NE(lib.error().Message().find(*path), std::string::npos);
    }
}

TEST_F(VendorFile, MissingFileIsAnErrorNotALoad) {
    auto lib = LoadVerifiedLibrary(JoinPath(dir, "Absent.dll"), image);
    EXPECT_FALSE(lib.ok());
}

// Two vendor libraries placed and loaded one after the other in one process
// (as PCAN and cxcan are) each give their own entry points.
TEST_F(VendorFile, TwoLibrariesLoadedInTurnStayApart) {
    auto image_2 = ReadBytes(CANP_PROBE_2);
    auto path_1 = PlaceVendorFile(dir, "One.dll", image);
    ASSERT_TRUE(path_1.ok());
    auto lib_1 = LoadVerifiedLibrary(*path_1, image);
    ASSERT_TRUE(lib_1.ok());
    auto path_2 = PlaceVendorFile(dir, "Two.dll", image_2);
    ASSERT_TRUE(path_2.ok());
    auto lib_2 = LoadVerifiedLibrary(*path_2, image_2);
    ASSERT_TRUE(lib_2.ok()) << lib_2.error().Message();
    EXPECT_EQ(Answer(*lib_1), 1);
    EXPECT_EQ(Answer(*lib_2), 2);
}

// Two hosts that carry different files of one name share the private
// directory: neither may replace the file the other has loaded.
TEST_F(VendorFile, DifferentImagesOfOneNameGetFoldersOfTheirOwn) {
    auto same_size = image;
    same_size[same_size.size() / 2] ^= 0x01;
    const std::vector<std::vector<uint8_t>> others = {ReadBytes(CANP_PROBE_2), same_size, {}};
    for (const auto& other : others) {
        EXPECT_NE(CarriedImageDir(dir, other), CarriedImageDir(dir, image)) << other.size() << " bytes";
        EXPECT_EQ(fs::path(CarriedImageDir(dir, other)).parent_path(), fs::path(dir));
    }
    EXPECT_EQ(CarriedImageDir(dir, image), CarriedImageDir(dir, ReadBytes(CANP_PROBE_1)));

    ASSERT_TRUE(EnsurePrivateDir(dir).ok());
    auto image_2 = ReadBytes(CANP_PROBE_2);
    auto path_1 = PlaceVendorFile(CarriedImageDir(dir, image), "Probe.dll", image);
    ASSERT_TRUE(path_1.ok()) << path_1.error().Message();
    auto lib_1 = LoadVerifiedLibrary(*path_1, image);
    ASSERT_TRUE(lib_1.ok()) << lib_1.error().Message();
    // The other host's image, placed while the first is loaded, leaves it as it is.
    auto path_2 = PlaceVendorFile(CarriedImageDir(dir, image_2), "Probe.dll", image_2);
    ASSERT_TRUE(path_2.ok()) << path_2.error().Message();
    EXPECT_NE(*path_1, *path_2);
    EXPECT_EQ(ReadBytes(*path_1), image);
    auto lib_2 = LoadVerifiedLibrary(*path_2, image_2);
    ASSERT_TRUE(lib_2.ok()) << lib_2.error().Message();
    EXPECT_EQ(Answer(*lib_1), 1);
    EXPECT_EQ(Answer(*lib_2), 2);
    // And the first host, starting again, still finds its own file.
    auto again = LoadVerifiedLibrary(*PlaceVendorFile(CarriedImageDir(dir, image), "Probe.dll", image), image);
    EXPECT_TRUE(again.ok()) << again.error().Message();
}

TEST(VendorFileDir, IsInsideTheUsersTemporaryDirectory) {
    auto temp = UserTempDir();
    auto dir = VendorFileDir();
    ASSERT_TRUE(temp.ok() && dir.ok());
    EXPECT_TRUE(fs::path(*temp).is_absolute()) << *temp;
    EXPECT_EQ(dir->rfind(*temp, 0), 0u) << *dir;
}

}  // namespace
}  // namespace tarvel::platform

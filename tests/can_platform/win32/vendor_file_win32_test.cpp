// What Windows adds to the private directory: a reparse point (a directory
// link or junction) in its place is refused.
#include <gtest/gtest.h>
#include <windows.h>

#include "can_platform/scratch.h"
#include "platform/file_errors.h"
#include "platform/temp_dir.h"
#include "platform/vendor_file.h"

namespace tarvel::platform {
namespace {

using canp_test::Bytes;
using canp_test::ScratchDir;
namespace fs = std::filesystem;

TEST(VendorFileWin32, RefusesAReparsePointAsThePrivateDirectory) {
    ScratchDir scratch;
    const fs::path real = scratch.path() / "elsewhere";
    const fs::path link = scratch.path() / "private";
    fs::create_directories(real);
    if (!CreateSymbolicLinkW(link.wstring().c_str(), real.wstring().c_str(),
                             SYMBOLIC_LINK_FLAG_DIRECTORY | SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE)) {
        GTEST_SKIP() << "this system makes no directory links here (error " << GetLastError() << ")";
    }
    // Wine makes the link but reports it as a plain directory; a system that
    // cannot show it cannot have it refused.
    const DWORD attributes = GetFileAttributesW(link.wstring().c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
        GTEST_SKIP() << "this system does not report the directory link as a reparse point";
    }
    ASSERT_TRUE(EnsurePrivateDir(real.string()).ok());
    Error err = EnsurePrivateDir(link.string());
    EXPECT_TRUE(Is(err, FileErrors().UnsafeDirectory)) << err.Message();
    EXPECT_NE(err.Message().find("is a reparse point"), std::string::npos) << err.Message();
    auto path = PlaceVendorFile(link.string(), "Probe.dll", Bytes("image"));
    EXPECT_FALSE(path.ok());
    EXPECT_TRUE(fs::is_empty(real));
}

}  // namespace
}  // namespace tarvel::platform

// What POSIX adds to writing a vendor file: the private directory (mode, owner,
// no link) and the directory that holds it, the file's mode and owner, links
// at the file's name or its temporary name, and a temporary directory without
// write permission.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "can_platform/scratch.h"
#include "platform/file_errors.h"
#include "platform/temp_dir.h"
#include "platform/vendor_file.h"

namespace tarvel::platform {
namespace {

using canp_test::Bytes;
using canp_test::ReadBytes;
using canp_test::ScratchDir;
using canp_test::WriteBytes;
namespace fs = std::filesystem;

// Uses lstat, so a link is reported as a link and not as its target. If the call fails, the
// expectation is recorded and a zeroed struct is returned.
struct stat Stat(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
    return st;
}

// The member dir is just a path: the directory doesn't exist until a test or PlaceVendorFile makes
// it. It is built from scratch, which therefore has to be declared first.
class VendorFilePosix : public ::testing::Test {
protected:
    ScratchDir scratch;
    std::string dir = (scratch.path() / "private").string();
    std::vector<uint8_t> image = Bytes("the embedded image");
};

TEST_F(VendorFilePosix, CreatesThePrivateDirectory0700AndTheFile0644) {
    // With this umask, a file opened with mode 0644 would end up 0600, so the expected 0644 needs
    // the mode to be set explicitly.
    const mode_t old_umask = umask(077);  // a strict umask must not change the file's mode
    auto path = PlaceVendorFile(dir, "Probe.dll", image);
    // The umask belongs to the whole process, so it is put back before the first ASSERT, which
    // could leave the test early.
    umask(old_umask);
    ASSERT_TRUE(path.ok()) << path.error().Message();
    // The mask 07777 keeps the setuid, setgid and sticky bits in the comparison, not just the
    // permission bits.
    EXPECT_EQ(Stat(dir).st_mode & 07777, 0700u);
    EXPECT_EQ(Stat(*path).st_mode & 07777, 0644u);
    EXPECT_EQ(Stat(*path).st_uid, geteuid());
}

TEST_F(VendorFilePosix, IdenticalFileKeepsItsInodeAndTime) {
    auto first = PlaceVendorFile(dir, "Probe.dll", image);
    ASSERT_TRUE(first.ok());
    struct stat before = Stat(*first);
    auto second = PlaceVendorFile(dir, "Probe.dll", image);
    ASSERT_TRUE(second.ok());
    struct stat after = Stat(*second);
    // A replacement by rename would change the inode, and a rewrite in place would change the
    // time. Both unchanged means the second call left the file as it was.
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
}

TEST_F(VendorFilePosix, DifferentFileGetsANewInode) {
    // WriteBytes doesn't create parent directories, so the private one has to exist before the
    // older file is written.
    ASSERT_TRUE(EnsurePrivateDir(dir).ok());
    const std::string path = JoinPath(dir, "Probe.dll");
    WriteBytes(path, Bytes("an older version"));
    struct stat before = Stat(path);
    ASSERT_TRUE(PlaceVendorFile(dir, "Probe.dll", image).ok());
    // Written beside and renamed into place, never rewritten where it lies:
    // a process that has the old file loaded keeps its bytes.
    EXPECT_NE(Stat(path).st_ino, before.st_ino);
    EXPECT_EQ(ReadBytes(path), image);
}

TEST_F(VendorFilePosix, RefusesADirectoryThatIsNotPrivate) {
    struct Case {
        const char* what;
        mode_t mode;
        uid_t owner;  // 0: this process's user
        const char* text;
    };
    const Case cases[] = {
        {"group may read", 0750, 0, "open to other users (mode 0750)"},
        {"others may write", 0703, 0, "open to other users (mode 0703)"},
        {"world open", 0777, 0, "open to other users (mode 0777)"},
        {"owned by someone else", 0700, 4242, "is owned by uid 4242"},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(mkdir(dir.c_str(), 0700), 0) << c.what;
        // The mode given to mkdir is cut by the umask: 0777 under umask 022 becomes 0755. chmod
        // sets the case's mode exactly.
        ASSERT_EQ(chmod(dir.c_str(), c.mode), 0);
        if (c.owner != 0) {
            if (geteuid() != 0) {
                // Removed before the case is skipped, because a directory left behind would make
                // the mkdir of a following case fail.
                rmdir(dir.c_str());
                continue;  // only root can give a directory away
            }
            ASSERT_EQ(chown(dir.c_str(), c.owner, c.owner), 0);
        }
        auto path = PlaceVendorFile(dir, "Probe.dll", image);
        ASSERT_FALSE(path.ok()) << c.what;
        EXPECT_TRUE(Is(path.error(), FileErrors().UnsafeDirectory)) << path.error().Message();
        EXPECT_NE(path.error().Message().find(c.text), std::string::npos) << path.error().Message();
        EXPECT_FALSE(fs::exists(JoinPath(dir, "Probe.dll"))) << c.what;
        // rmdir works on an empty directory alone, so this also shows that the refused call left
        // no temporary file behind.
        ASSERT_EQ(rmdir(dir.c_str()), 0);
    }
}

// Whoever may rename entries of the directory that holds the private one
// could swap the private directory for their own.
TEST_F(VendorFilePosix, ChecksTheDirectoryThatHoldsThePrivateOne) {
    struct Case {
        const char* what;
        mode_t mode;
        uid_t owner;       // 0: this process's user
        const char* text;  // nullptr: accepted
    };
    // In a sticky directory an entry can be renamed or removed by the entry's owner, the
    // directory's owner or root. So 01777 passes where 0777 is refused. The bit doesn't help
    // against a foreign owner of the directory itself, which is why uid 4242 is refused even with
    // 01777.
    const Case cases[] = {
        {"ours, others may not write", 0755, 0, nullptr},
        {"others may write, sticky (as /tmp)", 01777, 0, nullptr},
        {"group may write, sticky", 01775, 0, nullptr},
        {"others may write, not sticky", 0777, 0, "which other users may write to and which is not sticky (mode 0777)"},
        {"group may write, not sticky", 0775, 0, "which other users may write to and which is not sticky (mode 0775)"},
        {"owned by someone else", 0755, 4242, "which is owned by uid 4242, neither by uid"},
        {"owned by someone else, sticky and open", 01777, 4242, "which is owned by uid 4242"},
    };
    const std::string parent = (scratch.path() / "parent").string();
    const std::string inside = JoinPath(parent, "tarvel-private");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(mkdir(parent.c_str(), 0700), 0);
        ASSERT_EQ(chmod(parent.c_str(), c.mode), 0);
        if (c.owner != 0) {
            if (geteuid() != 0) {
                rmdir(parent.c_str());
                continue;  // only root can give a directory away
            }
            ASSERT_EQ(chown(parent.c_str(), c.owner, c.owner), 0);
        }
        // The directory named by inside doesn't exist yet, so the call has to judge the parent
        // before creating anything in it.
        auto path = PlaceVendorFile(inside, "Probe.dll", image);
        if (c.text == nullptr) {
            EXPECT_TRUE(path.ok()) << path.error().Message();
        } else {
            ASSERT_FALSE(path.ok());
            EXPECT_TRUE(Is(path.error(), FileErrors().UnsafeDirectory)) << path.error().Message();
            EXPECT_NE(path.error().Message().find(c.text), std::string::npos) << path.error().Message();
            // Refused before anything was made inside it.
            EXPECT_FALSE(fs::exists(inside));
        }
        // Accepted cases leave the private directory and the file behind, so the parent is removed
        // with its contents before the next mkdir.
        fs::remove_all(parent);
    }
}

// The file that is checked and loaded: ours, and nobody else may change it.
TEST_F(VendorFilePosix, LoadRefusesAFileOthersOwnOrMayWrite) {
    struct Case {
        const char* what;
        mode_t mode;
        uid_t owner;       // 0: this process's user
        const char* text;  // nullptr: loaded
    };
    const Case cases[] = {
        {"ours, 0644", 0644, 0, nullptr},
        {"ours, 0600", 0600, 0, nullptr},
        {"group may write", 0664, 0, "file is not private to this user (mode 0664)"},
        {"others may write", 0646, 0, "file is not private to this user (mode 0646)"},
        {"owned by someone else", 0644, 4242, "file is not private to this user (owned by uid 4242"},
    };
    ASSERT_TRUE(EnsurePrivateDir(dir).ok());
    // The accepted cases really load the file, so it must be a genuine shared library; the
    // fixture's text image would not do.
    const auto library = ReadBytes(CANP_PROBE_1);
    const std::string path = JoinPath(dir, "Probe.dll");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteBytes(path, library);
        // The mode of a newly written file depends on the umask, so it is set explicitly.
        ASSERT_EQ(chmod(path.c_str(), c.mode), 0);
        if (c.owner != 0) {
            if (geteuid() != 0) continue;
            ASSERT_EQ(chown(path.c_str(), c.owner, c.owner), 0);
        }
        // The expected bytes equal the file's bytes in each case, so a refusal can come from the
        // mode or the owner but not from the content.
        auto lib = LoadVerifiedLibrary(path, library);
        if (c.text == nullptr) {
            EXPECT_TRUE(lib.ok()) << lib.error().Message();
        } else {
            ASSERT_FALSE(lib.ok());
            EXPECT_TRUE(Is(lib.error(), FileErrors().UnsafeFile)) << lib.error().Message();
            EXPECT_NE(lib.error().Message().find(c.text), std::string::npos) << lib.error().Message();
        }
        // Unlinking makes the next case start with a new file owned by this process's user.
        ASSERT_EQ(unlink(path.c_str()), 0);
    }
}

TEST_F(VendorFilePosix, RefusesALinkInPlaceOfTheDirectory) {
    const std::string real = (scratch.path() / "elsewhere").string();
    ASSERT_EQ(mkdir(real.c_str(), 0700), 0);
    // The link's target is a directory of ours with mode 0700, which would pass on its own. The
    // link is thus the one thing to refuse.
    ASSERT_EQ(symlink(real.c_str(), dir.c_str()), 0);
    auto path = PlaceVendorFile(dir, "Probe.dll", image);
    ASSERT_FALSE(path.ok());
    EXPECT_TRUE(Is(path.error(), FileErrors().UnsafeDirectory)) << path.error().Message();
    EXPECT_TRUE(fs::is_empty(real));
}

TEST_F(VendorFilePosix, ALinkAtTheFilesNameIsReplacedNotFollowed) {
    ASSERT_TRUE(EnsurePrivateDir(dir).ok());
    const std::string victim = (scratch.path() / "victim").string();
    WriteBytes(victim, Bytes("keep me"));
    const std::string path = JoinPath(dir, "Probe.dll");
    ASSERT_EQ(symlink(victim.c_str(), path.c_str()), 0);

    ASSERT_TRUE(PlaceVendorFile(dir, "Probe.dll", image).ok());
    // Stat doesn't follow links, so a regular file here means the link itself was replaced.
    EXPECT_TRUE(S_ISREG(Stat(path).st_mode));
    EXPECT_EQ(ReadBytes(path), image);
    EXPECT_EQ(ReadBytes(victim), Bytes("keep me"));
}

TEST_F(VendorFilePosix, ALinkPlantedAtTheTemporaryNameIsNotWrittenThrough) {
    ASSERT_TRUE(EnsurePrivateDir(dir).ok());
    const std::string victim = (scratch.path() / "victim").string();
    WriteBytes(victim, Bytes("keep me"));
    const std::string path = JoinPath(dir, "Probe.dll");
    // Must match the temporary name that PlaceVendorFile tries, for example Probe.dll.1234.0.tmp
    // in process 1234. If the naming changes, the link is planted where nobody looks and the test
    // passes without testing anything.
    const std::string temp = path + "." + std::to_string(getpid()) + ".0.tmp";
    ASSERT_EQ(symlink(victim.c_str(), temp.c_str()), 0);

    ASSERT_TRUE(PlaceVendorFile(dir, "Probe.dll", image).ok());
    EXPECT_EQ(ReadBytes(path), image);
    EXPECT_EQ(ReadBytes(victim), Bytes("keep me"));
    EXPECT_TRUE(fs::is_symlink(temp));  // someone else's entry: left alone
}

TEST_F(VendorFilePosix, LoadRefusesALinkAtTheFilesName) {
    ASSERT_TRUE(EnsurePrivateDir(dir).ok());
    const std::string real = (scratch.path() / "real.so").string();
    WriteBytes(real, ReadBytes(CANP_PROBE_1));
    const std::string path = JoinPath(dir, "Probe.dll");
    // The target holds exactly the expected bytes, so comparing content would not refuse it; the
    // link has to.
    ASSERT_EQ(symlink(real.c_str(), path.c_str()), 0);
    EXPECT_FALSE(LoadVerifiedLibrary(path, ReadBytes(CANP_PROBE_1)).ok());
}

// Root writes into any directory, so the child that checks a directory
// without write permission drops to an ordinary user first.
void PlaceIntoReadOnlyTemp(const std::string& base) {
    if (geteuid() == 0) {
        // The group is changed first, because after setuid the process no longer has the right to
        // change it. Exit code 2 keeps a failed drop apart from a vendor file that was placed
        // after all, which exits with 1.
        if (setgid(65534) != 0 || setuid(65534) != 0) std::exit(2);
    }
    // Built after the drop, so the name carries the uid the process now runs under.
    auto dir = JoinPath(base, "tarvel-" + std::to_string(geteuid()));
    auto path = PlaceVendorFile(dir, "Probe.dll", Bytes("image"));
    if (path.ok()) std::exit(1);
    // The parent process matches this text from stderr against its pattern, as well as checking
    // for exit code 0.
    std::fprintf(stderr, "%s\n", path.error().Message().c_str());
    std::exit(0);
}

TEST_F(VendorFilePosix, ReadOnlyTemporaryDirectoryIsAnError) {
    // In this style the child runs the test binary anew and repeats the test up to EXPECT_EXIT, so
    // it gets a scratch directory of its own. The pattern therefore leaves the leading path open.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::string base = (scratch.path() / "readonly").string();
    ASSERT_EQ(mkdir(base.c_str(), 0555), 0);
    // A strict umask could have taken read and search permission from the 0555 given to mkdir.
    ASSERT_EQ(chmod(base.c_str(), 0555), 0);
    EXPECT_EXIT(PlaceIntoReadOnlyTemp(base), ::testing::ExitedWithCode(0),
                "create private directory .*/readonly/tarvel-[0-9]+: Permission denied");
}

TEST(UserTempDir, FollowsTmpdirWhenItIsAFullPath) {
    const char* saved = std::getenv("TMPDIR");
    // The value is copied because setenv and unsetenv below may invalidate the pointer from
    // getenv. Afterwards the pointer serves just to tell an unset variable from an empty one.
    std::string saved_value = saved ? saved : "";
    struct Case {
        const char* tmpdir;  // nullptr: unset
        const char* expected;
    };
    // A trailing slash is dropped, so the vendor path below gets a single separator. A relative,
    // empty or unset value falls back to /tmp.
    const Case cases[] = {
        {"/var/tmp/", "/var/tmp"}, {"/somewhere/else", "/somewhere/else"}, {"relative/dir", "/tmp"}, {"", "/tmp"},
        {nullptr, "/tmp"},
    };
    for (const Case& c : cases) {
        if (c.tmpdir) {
            setenv("TMPDIR", c.tmpdir, 1);
        } else {
            unsetenv("TMPDIR");
        }
        auto dir = UserTempDir();
        ASSERT_TRUE(dir.ok());
        EXPECT_EQ(*dir, c.expected) << (c.tmpdir ? c.tmpdir : "(unset)");
        auto vendor = VendorFileDir();
        ASSERT_TRUE(vendor.ok());
        EXPECT_EQ(*vendor, std::string(c.expected) + "/tarvel-" + std::to_string(geteuid()));
    }
    if (saved) {
        setenv("TMPDIR", saved_value.c_str(), 1);
    } else {
        unsetenv("TMPDIR");
    }
}

}  // namespace
}  // namespace tarvel::platform

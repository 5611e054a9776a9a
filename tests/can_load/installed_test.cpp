// The product library built without vendor files, on a system where the
// vendors' libraries are installed (the simulated ones, under the vendors'
// names): both creates load them from the system's places, say which file
// they loaded, and integer and text transfers reach the simulated drive on
// the virtual CAN bus. Links the product library, through its C interface only.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#ifdef _WIN32
#  include <io.h>
#  include <process.h>
#else
#  include <unistd.h>
#endif

#include "tarvel/tarvel.h"

namespace tarvel::can_load {
namespace {

constexpr int kNode = 1;
constexpr int kTestText = 0x210000;
constexpr int kTestU32 = 0x211006;
constexpr int kTestI16 = 0x211002;

std::string take(char* envelope) {
    std::string s(envelope);
    free_string(envelope);
    return s;
}
char* c(const std::string& s) { return const_cast<char*>(s.c_str()); }

const std::string kOk = R"({"ok":true,"data":null,"unit":null,"error":null})";
std::string okInt(long long v) { return R"({"ok":true,"data":)" + std::to_string(v) + R"(,"unit":null,"error":null})"; }
std::string okText(const std::string& t) { return R"({"ok":true,"data":")" + t + R"(","unit":null,"error":null})"; }

// What the library writes to standard error while `call` runs (its log).
template <typename Call>
std::string stderrOf(Call call) {
    std::fflush(stderr);
    const std::string path = "can_installed_stderr." + std::to_string(getpid()) + ".txt";
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return "cannot capture standard error";
    const int saved = dup(2);
    dup2(fileno(file), 2);
    call();
    std::fflush(stderr);
    dup2(saved, 2);
    close(saved);
    std::fclose(file);
    std::ifstream in(path, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::remove(path.c_str());
    return text;
}

// A value as the log line has it: quoted, with backslashes doubled, when it
// holds characters such as the backslashes of a Windows path.
std::string unquoted(const std::string& value) {
    if (value.size() < 2 || value.front() != '"' || value.back() != '"') return value;
    std::string out;
    for (size_t i = 1; i + 1 < value.size(); ++i) {
        if (value[i] == '\\' && i + 2 < value.size()) ++i;
        out += value[i];
    }
    return out;
}

// Paths compared as the system compares them: on Windows without regard to
// case or the kind of slash.
std::string comparable(std::string path) {
#ifdef _WIN32
    std::replace(path.begin(), path.end(), '/', '\\');
    std::transform(path.begin(), path.end(), path.begin(), [](unsigned char ch) { return std::tolower(ch); });
#endif
    return path;
}

void expectTransfers() {
    EXPECT_EQ(take(write_int(kNode, kTestU32, c("U32"), 123456789)), kOk);
    EXPECT_EQ(take(read_int(kNode, kTestU32, c("U32"))), okInt(123456789));
    EXPECT_EQ(take(write_int(kNode, kTestI16, c("I16"), -1234)), kOk);
    EXPECT_EQ(take(read_int(kNode, kTestI16, c("I16"))), okInt(-1234));
    for (size_t length : {0, 7, 8, 300}) {
        std::string text;
        for (size_t i = 0; i < length; ++i) text += static_cast<char>('a' + i % 26);
        SCOPED_TRACE(length);
        EXPECT_EQ(take(write_string(kNode, kTestText, c(text))), kOk);
        EXPECT_EQ(take(read_string(kNode, kTestText)), okText(text));
    }
}

struct Case {
    const char* what;
    char* (*create)(char*, char*);
    const char* port;
    const char* file;  // where the installed library is expected
};

const Case kCases[] = {
    {"pcan", create_pcan_port, "USB0", CAN_INSTALLED_PCAN},
    {"cxcan", create_cxcan_port, "CAN1", CAN_INSTALLED_CXCAN},
};

TEST(InstalledVendorLibraries, EachCreateLoadsItsLibraryAndTransfersWork) {
    ASSERT_NE(std::getenv("TARVEL_SIM_CAN_HUB"), nullptr) << "no virtual CAN bus around the test";
    for (const Case& k : kCases) {
        SCOPED_TRACE(k.what);
        std::string created;
        const std::string log = stderrOf([&] { created = take(k.create(c(k.port), c("500K"))); });
        ASSERT_EQ(created, kOk);
        // Which file was loaded is logged at Info, with its full path.
        const std::string line = "INFO using the installed vendor library path=";
        const size_t at = log.find(line);
        ASSERT_NE(at, std::string::npos) << log;
        const std::string logged = log.substr(at + line.size(), log.find_first_of("\r\n", at) - at - line.size());
        EXPECT_EQ(comparable(unquoted(logged)), comparable(k.file)) << log;
        expectTransfers();
        EXPECT_EQ(take(close_session()), kOk);
        // A second create reuses the library loaded once, and says nothing more of it.
        const std::string again = stderrOf([&] { created = take(k.create(c(k.port), c("500K"))); });
        EXPECT_EQ(created, kOk);
        EXPECT_EQ(again.find(line), std::string::npos) << again;
        EXPECT_EQ(take(read_int(kNode, kTestU32, c("U32"))), okInt(123456789));
        EXPECT_EQ(take(close_session()), kOk);
    }
}

}  // namespace
}  // namespace tarvel::can_load

// The progress line on a terminal: with escape sequences where the terminal
// reads them, and with a plain carriage return and blanks where it would
// print them as they are (a Windows console without virtual terminal
// processing showed a literal "[K").
#include <gtest/gtest.h>

#include <string>

#include "progress.h"
#include "terminal.h"

namespace tarvel::tool {
namespace {

TEST(ProgressLine, Frames) {
    const struct {
        const char* text;
        size_t shown;  // characters on the line before
        bool escapes;
        std::string frame;
        std::string erase;  // what takes the line away afterwards
    } rows[] = {
        {"move: at 10 deg", 0, true, "\r\033[Kmove: at 10 deg", "\r\033[K"},
        {"move: at 9 deg", 15, true, "\r\033[Kmove: at 9 deg", "\r\033[K"},
        {"move: at 10 deg", 0, false, "\rmove: at 10 deg", "\r               \r"},
        // A shorter line draws blanks over the rest of the longer one.
        {"move: at 9", 15, false, "\rmove: at 9     ", "\r               \r"},
        {"a longer line than before", 4, false, "\ra longer line than before", "\r                         \r"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text);
        const std::string frame = ProgressFrame(row.text, row.shown, row.escapes);
        EXPECT_EQ(frame, row.frame);
        if (!row.escapes) {
            EXPECT_EQ(frame.find('\033'), std::string::npos);
        }
        const size_t width = row.escapes ? std::string(row.text).size() : frame.size() - 1;
        EXPECT_EQ(EraseFrame(width, row.escapes), row.erase);
    }
}

// Standard error of a test is a pipe or a file: no terminal, so no escapes
// are taken for granted (on Windows the console mode cannot be read there).
TEST(ProgressLine, NoTerminalNoProgress) {
    if (StderrIsTerminal()) GTEST_SKIP() << "standard error is a terminal here";
#ifdef _WIN32
    EXPECT_FALSE(EnableTerminalEscapes());
#endif
    RestoreTerminal();
}

}  // namespace
}  // namespace tarvel::tool

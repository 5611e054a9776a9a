// One updating line of progress on standard error, when standard error is a
// terminal and --quiet is not given. Everything else the tool writes to
// standard error goes through PrintLine, which takes the progress line away
// first, so that the two never tear each other.
#pragma once

#include <chrono>
#include <string>

namespace tarvel::tool {

// `escapes`: the terminal erases with "\033[K" (terminal.h); else the
// line is drawn over with blanks.
void EnableProgress(bool on, bool escapes = true);
bool ProgressEnabled();

// What goes to the terminal to show `text` over a progress line of `shown`
// characters, and to take such a line away.
std::string ProgressFrame(const std::string& text, size_t shown, bool escapes);
std::string EraseFrame(size_t shown, bool escapes);

// Replaces the progress line with `text`; at most ten times a second unless
// `now` is set. Nothing when progress is off.
void ShowProgress(const std::string& text, bool now = false);
void ClearProgress();

// One line on standard error (a line feed is added).
void PrintLine(const std::string& line);

// "12.5 kB/s", "3 s", "1 min 20 s": the pieces of a transfer's progress.
std::string RateText(double bytes_per_second);
std::string DurationText(double seconds);

}  // namespace tarvel::tool

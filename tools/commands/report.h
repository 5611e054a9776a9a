// How a command prints the outcome of a library call: the envelope under
// --json, a line in words on success, the error in words on standard error.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "commands/command.h"
#include "envelope.h"

namespace tarvel::tool {

// The line printed for a successful call.
using LineFn = std::function<std::string(const Envelope&)>;

// Prints one call's outcome: the envelope under --json, else `line(env)` on
// success; the error text on standard error on failure. False on failure.
bool Report(const Context& ctx, const Envelope& env, const LineFn& line);

// A call a command makes only to watch the drive (the polls of enable and
// move): nothing is printed unless it fails, under --json neither, so that
// --json shows the calls that change or report something and not one
// envelope per poll.
bool Poll(const Context& ctx, const Envelope& env);

// "label: value unit".
LineFn Labelled(const char* label);
// Always `text`.
LineFn Fixed(std::string text);

// The envelope's data as text; empty for null.
std::string DataText(const Envelope& env);
// The envelope's integer; 0 when it holds none.
int64_t DataInt(const Envelope& env);

// Prints a failed call's error in words on standard error.
void PrintError(const std::string& error);

}  // namespace tarvel::tool

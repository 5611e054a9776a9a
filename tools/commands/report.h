// How a command prints the outcome of a library call: the envelope under
// --json, a line in words on success, the error in words on standard error.
// When the run talks to more than one node, every line about one begins with
// "node N: ".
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

// "node 2: " when the run names nodes, else empty.
std::string NodePrefix(const Context& ctx);
// One result line on standard output, after the node prefix.
void PrintResult(const Context& ctx, const std::string& line);
// An envelope exactly as the library returned it (--json).
void PrintEnvelope(const Envelope& env);
// One of the tool's own failures, on standard error: "tarvel: node 2: text".
void PrintError(const Context& ctx, const std::string& text);
// A failed library call: its text in words (an abort with its meaning), and
// for a failure of the link or of the node on it, where that is.
void PrintCallError(const Context& ctx, const std::string& error);
// The same text, without printing it.
std::string CallErrorText(const Context& ctx, const std::string& error);

}  // namespace tarvel::tool

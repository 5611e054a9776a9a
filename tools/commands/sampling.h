// What watch and record share: their words, and one round of reading the
// values (commands/values.h) they name.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "commands/command.h"
#include "commands/values.h"

namespace tarvel::tool {

using Clock = std::chrono::steady_clock;

struct Sampling {
    std::string file;  // record only
    int64_t every_ms = 0;
    int64_t count = 0;  // watch only; 0: until stopped
    std::vector<std::string> values;
    std::vector<std::string> commands;  // record only: the words after --
};

// watch: [--every MS] [--count N] VALUE...
// record: CSV [--every MS] VALUE... -- COMMAND...
// Empty when the words are right, else the usage error.
std::string ParseSampling(const std::vector<std::string>& args, bool record, Sampling& out);

// A value as watch shows it (`for_people`: statusword and the like in
// hexadecimal) or as record writes it.
std::string ValueText(const Column& c, int64_t v, bool for_people);
// Seconds from t0 to t, to the millisecond: "0.050".
std::string Seconds(Clock::time_point t0, Clock::time_point t);

// One round: every column read; false with `error` (in words, naming the
// column) on the first failure, or a value its type cannot hold.
bool ReadRow(const Context& ctx, const std::vector<Column>& columns, std::vector<int64_t>& row, std::string& error);

}  // namespace tarvel::tool

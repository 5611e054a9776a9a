// watch and record: the values of ParseColumns, read round after round.
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <mutex>
#include <thread>

#include "cli.h"
#include "interrupt.h"
#include "objects.h"
#include "runner.h"
#include "tools.h"

namespace tarvel::tool {

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kWatchEveryMs = 200;
constexpr int kRecordEveryMs = 50;
// One hour. The message in ParseSampling spells this number out, so the two must change together.
constexpr int64_t kMaxEveryMs = 3600000;

struct Sampling {
    std::string file;  // record only
    int64_t every_ms = 0;
    int64_t count = 0;  // watch only; 0: until stopped
    std::vector<std::string> values;
    std::vector<std::string> commands;  // record only: the words after --
};

// watch: [--every MS] [--count N] VALUE...
// record: CSV [--every MS] VALUE... -- COMMAND...
std::string ParseSampling(const std::vector<std::string>& args, bool record, Sampling& out) {
    const char* name = record ? "record" : "watch";
    out.every_ms = record ? kRecordEveryMs : kWatchEveryMs;
    size_t i = 0;
    if (record) {
        // A first word with two dashes is an option or the separator, so a forgotten file name is
        // reported instead of creating a file called "--every".
        if (args.empty() || args[0].rfind("--", 0) == 0) return "record needs a CSV file to write";
        out.file = args[i++];
    }
    for (; i < args.size(); ++i) {
        const std::string& a = args[i];
        // What follows belongs to the commands and is not searched for options of record. For
        // watch the separator is an unknown option.
        if (record && a == "--") {
            out.commands.assign(args.begin() + static_cast<std::ptrdiff_t>(i + 1), args.end());
            break;
        }
        const bool every = a == "--every";
        if (every || (!record && a == "--count")) {
            if (i + 1 >= args.size()) return std::string(name) + ": " + a + " needs a number";
            int64_t n = 0;
            // The lower bound is 1, so a count of 0, which means until stopped, comes from leaving
            // out --count.
            if (!ParseNumber(args[i + 1], 1, every ? kMaxEveryMs : INT32_MAX, n))
                return std::string(name) + ": " + a + " must be a positive number" +
                       (every ? " of milliseconds up to 3600000" : "") + ": " + args[i + 1];
            (every ? out.every_ms : out.count) = n;
            ++i;
            continue;
        }
        if (a.rfind("--", 0) == 0) return std::string(name) + ": unknown option " + a;
        out.values.push_back(a);
    }
    std::vector<Column> columns;
    std::string error;
    // Node 1 serves the check alone: no context is at hand here, and the Run functions parse the
    // values again for the node in use.
    if (!ParseColumns(out.values, 1, columns, error)) return std::string(name) + ": " + error;
    if (record) {
        if (out.commands.empty()) return "record needs the commands to run after --, such as: -- move 90";
        std::vector<Invocation> nested;
        // Parsed just to find mistakes, before the file is created or a command runs.
        if (!ParseCommandList(out.commands, nested, error)) return "record: " + error;
    }
    return {};
}

std::string ValueText(const Column& c, int64_t v, bool for_people) {
    if (c.hex && for_people) {
        char buf[16];
        // The mask keeps a negative value to 32 bits: -1 prints as 0xFFFFFFFF instead of sixteen
        // digits, which would not fit the buffer. A value of 567 prints as 0x0237.
        std::snprintf(buf, sizeof buf, "0x%04llX", static_cast<unsigned long long>(v) & 0xFFFFFFFFull);
        return buf;
    }
    return std::to_string(v);
}

std::string Seconds(Clock::time_point t0, Clock::time_point t) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.3f", std::chrono::duration<double>(t - t0).count());
    return buf;
}

// One round: every column read; false with `error` on the first failure.
bool ReadRow(const std::vector<Column>& columns, std::vector<int64_t>& row, std::string& error) {
    // After a failure the row holds just the columns read so far, so callers must not use it.
    row.clear();
    for (const Column& c : columns) {
        Envelope env = ReadColumn(c);
        if (!env.ok) {
            error = c.name + ": " + env.error.value_or("unknown error");
            return false;
        }
        const auto* v = std::get_if<int64_t>(&env.data);
        // Data that is not an integer goes in as 0, which keeps one entry per column; the callers
        // index row and columns together.
        row.push_back(v ? *v : 0);
    }
    return true;
}

// Aligns to the right; text wider than the column is kept whole.
std::string Pad(const std::string& text, size_t width) {
    return text.size() >= width ? text : std::string(width - text.size(), ' ') + text;
}

}  // namespace

std::string CheckWatch(const std::vector<std::string>& args) {
    Sampling s;
    return ParseSampling(args, false, s);
}

std::string CheckRecord(const std::vector<std::string>& args) {
    Sampling s;
    return ParseSampling(args, true, s);
}

// Relies on CheckWatch having accepted the same words, as parse errors are ignored here. Returns
// true only after the requested count of rounds; an interrupt or a failed read gives false.
bool RunWatch(Context& ctx, const std::vector<std::string>& args) {
    Sampling s;
    ParseSampling(args, false, s);
    std::vector<Column> columns;
    std::string error;
    ParseColumns(s.values, ctx.node, columns, error);

    std::vector<size_t> widths = {10};
    std::string header = Pad("time [s]", widths[0]);
    for (const Column& c : columns) {
        // Entry 0 is the time column, so column i finds its width at i + 1.
        widths.push_back(std::max<size_t>(ColumnHeader(c).size(), 10));
        header += "  " + Pad(ColumnHeader(c), widths.back());
    }
    std::cout << header << std::endl;

    const auto t0 = Clock::now();
    std::vector<int64_t> row;
    for (int64_t round = 0; s.count == 0 || round < s.count; ++round) {
        // Counted from the start and not from the previous round, so that reading time does not
        // add up: at 200 ms, round 5 is due at 1000 ms however long the earlier ones took.
        const auto due = t0 + std::chrono::milliseconds(round * s.every_ms);
        if (round > 0 &&
            SleepUnlessInterrupted(std::chrono::duration_cast<std::chrono::milliseconds>(due - Clock::now())))
            return false;
        const auto at = Clock::now();
        if (!ReadRow(columns, row, error)) {
            PrintError(error);
            return false;
        }
        std::string line = Pad(Seconds(t0, at), widths[0]);
        for (size_t i = 0; i < columns.size(); ++i)
            line += "  " + Pad(ValueText(columns[i], row[i], true), widths[i + 1]);
        // std::endl flushes, so a row appears at once even when the output is piped.
        std::cout << line << std::endl;
    }
    return true;
}

// A second thread samples while this one runs the commands. Relies on CheckRecord having accepted
// the same words, as parse errors are ignored here.
bool RunRecord(Context& ctx, const std::vector<std::string>& args) {
    Sampling s;
    ParseSampling(args, true, s);
    std::vector<Column> columns;
    std::vector<Invocation> nested;
    std::string error;
    ParseColumns(s.values, ctx.node, columns, error);
    ParseCommandList(s.commands, nested, error);

    // Opened before the commands run, so nothing moves if the file cannot be written. Binary mode
    // keeps the line ends the same on all platforms; an existing file is replaced.
    std::ofstream csv(s.file, std::ios::binary | std::ios::trunc);
    if (!csv) {
        PrintError("record: cannot write " + s.file);
        return false;
    }
    csv << "time [s]";
    for (const Column& c : columns) csv << ',' << ColumnHeader(c);
    csv << '\n';

    // Guards done, rows and sample_error. The sampler has the stream to itself until it is joined.
    std::mutex mutex;
    std::condition_variable wake;
    bool done = false;
    size_t rows = 0;
    std::string sample_error;
    // The rounds run beside the commands; a last one follows their end, so
    // that the file ends where the commands left the drive.
    std::thread sampler([&] {
        std::vector<int64_t> row;
        bool last = false;
        const auto t0 = Clock::now();  // time 0 is the first round
        for (int64_t round = 0;; ++round) {
            const auto at = round == 0 ? t0 : Clock::now();
            std::string failure;
            if (!ReadRow(columns, row, failure)) {
                std::lock_guard lock(mutex);
                sample_error = failure;
                // Sampling stops here while the commands run on to their end; the error is
                // reported after the join.
                return;
            }
            csv << Seconds(t0, at);
            for (size_t i = 0; i < columns.size(); ++i) csv << ',' << ValueText(columns[i], row[i], false);
            csv << '\n';
            csv.flush();
            std::unique_lock lock(mutex);
            ++rows;
            if (last) return;
            // Wakes at the next due time or as soon as the commands are done. The predicate is
            // checked first, so an end that came during the reading is not missed.
            wake.wait_until(lock, t0 + std::chrono::milliseconds((round + 1) * s.every_ms), [&] { return done; });
            // The commands may end in the middle of a round, so one more full round follows.
            // Unless a read fails, the file therefore has at least two rows.
            last = done;
        }
    });
    const bool ran = RunInvocations(ctx, nested);
    {
        std::lock_guard lock(mutex);
        // Set under the mutex, so the change cannot slip in between the sampler's check and its
        // sleep, which would lose the wake-up.
        done = true;
    }
    wake.notify_all();
    // The results below may be read only once the sampler has ended, and the thread uses locals of
    // this function by reference.
    sampler.join();
    if (!sample_error.empty()) {
        PrintError("record: " + sample_error);
        return false;
    }
    // A stream stays failed after an error, so this one check covers the earlier writes too.
    if (!csv) {
        PrintError("record: writing " + s.file + " failed");
        return false;
    }
    std::string names;
    for (const Column& c : columns) names += (names.empty() ? "" : ", ") + c.name;
    std::cout << "record: " << rows << " rows of " << names << " in " << s.file << std::endl;
    // A complete file does not hide a failed command: the result is that of the commands.
    return ran;
}

}  // namespace tarvel::tool

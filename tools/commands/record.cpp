// record CSV [--every MS] VALUE... -- COMMAND...: the values in a CSV file,
// round after round while the commands run.
#include <condition_variable>
#include <fstream>
#include <iostream>
#include <mutex>
#include <thread>

#include "cli/parse.h"
#include "commands/recording.h"
#include "commands/report.h"
#include "commands/sampling.h"
#include "runner.h"

namespace tarvel::tool {

namespace {

// The rounds, on a thread of their own beside the commands; a last one
// follows their end, so that the file ends where the commands left the drive.
class Recorder {
public:
    Recorder(const std::vector<Column>& columns, int64_t every_ms, std::ofstream& csv)
        : columns_(columns), every_ms_(every_ms), csv_(csv), thread_([this] { Rounds(); }) {}
    ~Recorder() {
        if (thread_.joinable()) Finish();
    }

    // After the commands: the last round, then the thread ends.
    void Finish() {
        {
            std::lock_guard lock(mutex_);
            done_ = true;
        }
        wake_.notify_all();
        thread_.join();
    }

    size_t rows() const { return rows_; }
    const std::string& error() const { return error_; }

private:
    void Rounds() {
        bool last = false;
        const auto t0 = Clock::now();  // time 0 is the first round
        for (int64_t round = 0;; ++round) {
            if (!WriteRow(t0, round == 0 ? t0 : Clock::now())) return;
            std::unique_lock lock(mutex_);
            ++rows_;
            if (last) return;
            wake_.wait_until(lock, t0 + std::chrono::milliseconds((round + 1) * every_ms_), [&] { return done_; });
            last = done_;
        }
    }

    bool WriteRow(Clock::time_point t0, Clock::time_point at) {
        std::string failure;
        if (!ReadRow(columns_, row_, failure)) {
            std::lock_guard lock(mutex_);
            error_ = failure;
            return false;
        }
        csv_ << Seconds(t0, at);
        for (size_t i = 0; i < columns_.size(); ++i) csv_ << ',' << ValueText(columns_[i], row_[i], false);
        csv_ << '\n';
        csv_.flush();
        return true;
    }

    const std::vector<Column>& columns_;
    const int64_t every_ms_;
    std::ofstream& csv_;
    std::vector<int64_t> row_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool done_ = false;
    size_t rows_ = 0;
    std::string error_;
    std::thread thread_;  // last: starts once the rest is set up
};

void WriteHeader(std::ofstream& csv, const std::vector<Column>& columns) {
    csv << "time [s]";
    for (const Column& c : columns) csv << ',' << ColumnHeader(c);
    csv << '\n';
}

std::string Names(const std::vector<Column>& columns) {
    std::string names;
    for (const Column& c : columns) names += (names.empty() ? "" : ", ") + c.name;
    return names;
}

}  // namespace

std::string CheckRecord(const std::vector<std::string>& args) {
    Sampling s;
    return ParseSampling(args, true, s);
}

bool RunRecord(Context& ctx, const std::vector<std::string>& args) {
    Sampling s;
    ParseSampling(args, true, s);
    std::vector<Column> columns;
    std::vector<Invocation> nested;
    std::string error;
    ParseColumns(s.values, ctx.node, columns, error);
    ParseCommandList(s.commands, nested, error);

    std::ofstream csv(s.file, std::ios::binary | std::ios::trunc);
    if (!csv) {
        PrintError("record: cannot write " + s.file);
        return false;
    }
    WriteHeader(csv, columns);
    Recorder recorder(columns, s.every_ms, csv);
    const bool ran = RunInvocations(ctx, nested);
    recorder.Finish();
    if (!recorder.error().empty()) {
        PrintError("record: " + recorder.error());
        return false;
    }
    if (!csv) {
        PrintError("record: writing " + s.file + " failed");
        return false;
    }
    std::cout << "record: " << recorder.rows() << " rows of " << Names(columns) << " in " << s.file << std::endl;
    return ran;
}

}  // namespace tarvel::tool

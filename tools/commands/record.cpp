// record CSV [--every MS] VALUE... -- COMMAND...: the values in a CSV file,
// round after round while the commands run.
#include <condition_variable>
#include <mutex>
#include <thread>

#include "cli/parse.h"
#include "commands/recording.h"
#include "commands/report.h"
#include "commands/sampling.h"
#include "output_file.h"
#include "runner.h"

namespace tarvel::tool {

namespace {

// The rounds, on a thread of their own beside the commands; a last one
// follows their end, so that the file ends where the commands left the drive.
class Recorder {
public:
    // `first` is the round already read (time 0), which the file begins with.
    // `ctx` is copied: the commands change theirs meanwhile.
    Recorder(const Context& ctx, const std::vector<Column>& columns, int64_t every_ms, OutputFile& csv,
             const std::vector<int64_t>& first)
        : ctx_(ctx), columns_(columns), every_ms_(every_ms), csv_(csv), t0_(Clock::now()) {
        WriteRow(t0_, first);
        thread_ = std::thread([this] { Rounds(); });
    }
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
        std::vector<int64_t> row;
        for (int64_t round = 1;; ++round) {
            {
                std::unique_lock lock(mutex_);
                wake_.wait_until(lock, t0_ + std::chrono::milliseconds(round * every_ms_), [&] { return done_; });
                last = done_;
            }
            const auto at = Clock::now();
            std::string failure;
            if (!ReadRow(ctx_, columns_, row, failure)) {
                std::lock_guard lock(mutex_);
                error_ = failure;
                return;
            }
            WriteRow(at, row);
            if (last || csv_.Failed()) return;
        }
    }

    void WriteRow(Clock::time_point at, const std::vector<int64_t>& row) {
        std::string line = Seconds(t0_, at);
        for (size_t i = 0; i < columns_.size(); ++i) line += ',' + ValueText(columns_[i], row[i], false);
        csv_.Write(line + '\n');
        std::lock_guard lock(mutex_);
        ++rows_;
    }

    const Context ctx_;
    const std::vector<Column>& columns_;
    const int64_t every_ms_;
    OutputFile& csv_;
    const Clock::time_point t0_;  // the first round
    std::mutex mutex_;
    std::condition_variable wake_;
    bool done_ = false;
    size_t rows_ = 0;
    std::string error_;
    std::thread thread_;
};

std::string Header(const std::vector<Column>& columns) {
    std::string header = "time [s]";
    for (const Column& c : columns) header += ',' + ColumnHeader(c);
    return header + '\n';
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

std::vector<std::string> RecordedCommands(const std::vector<std::string>& args) {
    Sampling s;
    ParseSampling(args, true, s);
    return s.commands;
}

bool RunRecord(Context& ctx, const std::vector<std::string>& args) {
    Sampling s;
    ParseSampling(args, true, s);
    std::vector<Column> columns;
    std::vector<Invocation> nested;
    std::string error;
    ParseColumns(s.values, ctx.node, columns, error);
    ParseCommandList(s.commands, nested, error);
    ResolveNodes(nested, ctx.node);

    // The first round before anything else: values that cannot be read fail
    // the record before its commands run, and leave no file behind.
    std::vector<int64_t> first;
    if (!ReadRow(ctx, columns, first, error)) {
        PrintError(ctx, "record: " + error + "; nothing was run or written");
        return false;
    }
    OutputFile csv;
    if (!csv.Open(s.file)) {
        PrintError(ctx, "record: " + csv.Error());
        return false;
    }
    csv.Write(Header(columns));
    Recorder recorder(ctx, columns, s.every_ms, csv, first);
    const bool ran = RunInvocations(ctx, nested);
    recorder.Finish();
    const bool written = csv.Close();
    if (!recorder.error().empty()) {
        PrintError(ctx, "record: " + recorder.error());
        return false;
    }
    if (!written) {
        PrintError(ctx, "record: " + csv.Error());
        return false;
    }
    PrintResult(ctx, "record: " + std::to_string(recorder.rows()) + " rows of " + Names(columns) + " in " + s.file);
    return ran;
}

}  // namespace tarvel::tool

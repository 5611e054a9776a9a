#include "commands/backups.h"

#include <filesystem>

#include "commands/entry_values.h"
#include "commands/report.h"
#include "description.h"
#include "drive_state.h"
#include "eds/reader.h"
#include "eds/writer.h"
#include "interrupt.h"
#include "meanings.h"
#include "output_file.h"
#include "progress.h"
#include "tarvel/tarvel.h"

namespace tarvel::tool {

namespace {

constexpr uint32_t kControlword = 0x604000;
constexpr uint32_t kNoObject = 0x06020000;    // the abort for an object the drive lacks
constexpr uint32_t kNoSubIndex = 0x06090011;  // and for a sub-index it lacks

// What a backup, restore or diff did; `done` holds the objects read
// (backup), written (restore) or compared (diff).
struct RunReport {
    RunReport(std::string action, std::string path) : action(std::move(action)), path(std::move(path)) {}

    std::string action;
    std::string path;
    std::vector<std::string> done;
    std::vector<std::string> differences;
    std::vector<std::string> failures;
    std::vector<std::string> skipped;

    bool Ok() const { return failures.empty() && differences.empty(); }

    void Print(const Context& ctx) const {
        ClearProgress();
        const char* verb = action == "backup" ? "read" : action == "restore" ? "written" : "compared";
        PrintResult(ctx, action + " " + path + ": " + std::to_string(done.size()) + " objects " + verb + ", " +
                             std::to_string(differences.size()) + " differ, " + std::to_string(failures.size()) +
                             " failed, " + std::to_string(skipped.size()) + " passed over");
        for (const std::string& d : differences) PrintResult(ctx, "  differs: " + d);
        for (const std::string& f : failures) PrintResult(ctx, "  failed: " + f);
        for (const std::string& s : skipped) PrintResult(ctx, "  passed over: " + s);
    }

    void Progress(size_t n, size_t all, const eds::Entry& entry) const {
        ShowProgress(action + " " + path + ": " + std::to_string(n) + " of " + std::to_string(all) + " objects, " +
                     EntryLabel(entry));
    }
};

std::string Joined(const std::vector<std::string>& items) {
    std::string out;
    for (const std::string& i : items) out += (out.empty() ? "" : ", ") + i;
    return out.empty() ? "nothing" : out;
}

// Whether no call of the library moves the entry; noted as passed over then.
bool PassedOver(const eds::Entry& entry, RunReport& report) {
    const std::string why = WhyNotMoved(entry);
    if (why.empty()) return false;
    report.skipped.push_back(why);
    return true;
}

// The description without the values a DCF may have given, to hold the new ones.
eds::Description WithoutValues(const eds::Description& d) {
    eds::Description out;
    out.file_info = d.file_info;
    out.device_info = d.device_info;
    out.commissioning = d.commissioning;
    out.comments = d.comments;
    out.dummy_types = d.dummy_types;
    for (eds::Object object : d.Objects()) {
        for (eds::SubObject& sub : object.subs) sub.parameter_value.reset();
        IgnoreError(out.AddObject(std::move(object)), "an object of a description that was read is taken again");
    }
    return out;
}

// Reads the entry and compares it with `value`; false when the read failed.
bool Compare(const Context& ctx, const eds::Entry& entry, const EntryValue& value, RunReport& report,
             const std::string& failed) {
    EntryValue held;
    std::string error;
    if (!ReadEntry(ctx, entry, held, error)) {
        report.failures.push_back(EntryLabel(entry) + ": " + failed + error);
        return false;
    }
    if (!SameValue(value, held))
        report.differences.push_back(EntryLabel(entry) + ": the file has " + EntryValueText(entry, value, ctx.hex) +
                                     ", the drive " + EntryValueText(entry, held, ctx.hex));
    return true;
}

// An entry of a DCF with the value the file gives it for this drive.
struct Found {
    eds::Entry entry;
    EntryValue value;
};

// The DCF at `path`, and those of its entries with a value for this drive
// that `keep` picks (writable or readable), in file order; false once it has
// said why the file cannot be read or holds none.
bool ValuesToDo(const Context& ctx, const std::string& path, eds::Description& file, RunReport& report,
                bool (eds::SubObject::*keep)() const, std::vector<Found>& todo) {
    auto read = eds::ReadFile(path);
    if (!read.ok()) {
        PrintError(ctx, report.action + ": " + read.error().Message());
        return false;
    }
    file = std::move(*read);
    for (const eds::Entry& entry : file.Entries()) {
        if (!entry.sub->parameter_value || !(entry.sub->*keep)()) continue;
        if (PassedOver(entry, report)) continue;
        std::optional<EntryValue> value = FromFileValue(entry, *entry.sub->parameter_value, ctx.node);
        if (!value) {
            report.skipped.push_back(EntryLabel(entry) + ": its ParameterValue " + entry.sub->parameter_value->text +
                                     " is not a value of " + eds::DataTypeName(entry.sub->type.code) +
                                     " the library can move");
            continue;
        }
        todo.push_back({entry, std::move(*value)});
    }
    if (!todo.empty()) return true;
    // Nothing to do is no success: an EDS given for a DCF would pass as "no difference".
    const bool restore = report.action == "restore";
    if (!report.skipped.empty()) report.Print(ctx);
    PrintError(ctx, report.action + ": " + path + " has no ParameterValue of an object to " +
                        (restore ? "write; nothing was written" : "compare; nothing was compared"));
    return false;
}

// A stop request between objects: the report so far, and what was done to
// the drive or the file (`done`, followed by the objects done where it names them).
bool Stopped(const Context& ctx, const RunReport& report, const char* done, bool listed) {
    if (!Interrupted()) return false;
    report.Print(ctx);
    PrintError(ctx, report.action + " of " + report.path + " stopped (" + StopReason() + "); " + done +
                        (listed ? ": " + Joined(report.done) : std::string()));
    return true;
}

// A drive that may move refuses a restore.
bool DriveAtRest(const Context& ctx, const std::string& path) {
    char type[] = "U16";
    const Envelope env = TakeResult(read_int(ctx.node, 0x604100, type));
    if (!env.ok) {
        // A drive without a statusword has no power state to leave; one whose
        // statusword did not come (a timeout, a busy bus) may be enabled.
        const std::string error = env.error.value_or("unknown error");
        const std::optional<uint32_t> abort = AbortCodeOf(error);
        if (abort == kNoObject || abort == kNoSubIndex) return true;
        PrintError(ctx, "restore of " + path + ": the drive's state is not known (its statusword: " +
                            CallErrorText(ctx, DescribeError(error)) + "); nothing was written");
        return false;
    }
    if (StateOf(static_cast<uint16_t>(DataInt(env))) != PowerState::OperationEnabled) return true;
    PrintError(ctx, "restore of " + path +
                        ": the drive is in OPERATION ENABLED; restore writes the parameters of a drive at rest: "
                        "disable it first (disable), nothing was written");
    return false;
}

}  // namespace

bool RunBackup(Context& ctx, const std::vector<std::string>& args) {
    const std::string& path = args[1];
    const eds::Description& d = RunDescription();
    RunReport report("backup", path);
    eds::Description out = WithoutValues(d);
    std::vector<eds::Entry> readable;
    for (const eds::Entry& e : d.Entries())
        if (e.sub->Readable()) readable.push_back(e);
    for (size_t n = 0; n < readable.size(); ++n) {
        if (Stopped(ctx, report, "nothing was written", false)) return false;
        const eds::Entry& entry = readable[n];
        report.Progress(n + 1, readable.size(), entry);
        if (PassedOver(entry, report)) continue;
        EntryValue value;
        std::string error;
        if (!ReadEntry(ctx, entry, value, error)) {
            report.failures.push_back(EntryLabel(entry) + ": " + error);
            continue;
        }
        Result<eds::Value> file_value = FileValue(entry, value);
        std::string why = file_value.ok() ? eds::WhyNotWritable(file_value->text) : file_value.error().Message();
        if (why.empty()) why = out.SetParameterValue(entry.Index(), entry.SubIndex(), std::move(*file_value)).Message();
        if (!why.empty()) {
            report.failures.push_back(EntryLabel(entry) + ": its value " + EntryValueText(entry, value, false) +
                                      " cannot stand in a DCF: " + why);
            continue;
        }
        report.done.push_back(EntryLabel(entry));
    }
    if (ctx.node >= eds::kMinNodeId && ctx.node <= eds::kMaxNodeId) {
        if (!out.commissioning) out.commissioning = eds::Commissioning{};
        out.commissioning->node_id = static_cast<uint8_t>(ctx.node);
    }
    if (!out.file_info.Get("FileName").empty())
        out.file_info.Set("FileName", std::filesystem::path(path).filename().string());
    // A backup without a single value (a drive that does not answer) must
    // not take the place of one that has them.
    std::string error;
    if (report.done.empty()) {
        error = "no object was read";
    } else {
        Result<std::string> text = eds::WriteDcf(out);
        if (!text.ok()) error = text.error().Message();
        else WriteWhole(path, *text, error);
    }
    report.Print(ctx);
    if (!error.empty()) {
        PrintError(ctx, "backup: " + error + "; nothing was written");
        return false;
    }
    return report.Ok();
}

bool RunRestore(Context& ctx, const std::vector<std::string>& args) {
    const std::string& path = args[1];
    eds::Description file;
    RunReport report("restore", path);
    std::vector<Found> todo;
    if (!ValuesToDo(ctx, path, file, report, &eds::SubObject::Writable, todo) || !DriveAtRest(ctx, path)) return false;
    for (size_t n = 0; n < todo.size(); ++n) {
        if (Stopped(ctx, report, "written", true)) return false;
        const auto& [entry, value] = todo[n];
        report.Progress(n + 1, todo.size(), entry);
        if (entry.Od() == kControlword) {
            report.skipped.push_back(EntryLabel(entry) + ": the controlword commands the drive: restore does not write it");
            continue;
        }
        std::string error;
        if (!WriteEntry(ctx, entry, value, error)) {
            report.failures.push_back(EntryLabel(entry) + ": " + error);
            continue;
        }
        report.done.push_back(EntryLabel(entry));
        if (entry.sub->Readable()) Compare(ctx, entry, value, report, "written, but reading it back failed: ");
    }
    report.Print(ctx);
    return report.Ok();
}

bool RunDiff(Context& ctx, const std::vector<std::string>& args) {
    const std::string& path = args[1];
    eds::Description file;
    RunReport report("diff", path);
    std::vector<Found> todo;
    if (!ValuesToDo(ctx, path, file, report, &eds::SubObject::Readable, todo)) return false;
    for (size_t n = 0; n < todo.size(); ++n) {
        if (Stopped(ctx, report, "nothing was written", false)) return false;
        report.Progress(n + 1, todo.size(), todo[n].entry);
        if (Compare(ctx, todo[n].entry, todo[n].value, report, "")) report.done.push_back(EntryLabel(todo[n].entry));
    }
    report.Print(ctx);
    return report.Ok();
}

}  // namespace tarvel::tool

// One integer object of many nodes: the device types of a bus scan.
#include <algorithm>

#include "driver/errors.h"
#include "link/handler/adapter.h"

namespace tarvel::link::handler {

using Clock = std::chrono::steady_clock;

std::vector<Result<int64_t>> Adapter::RIntOfEach(const util::Deadline& ctx, std::span<const int64_t> nodes,
                                                 const types::DataType& type, int64_t od,
                                                 std::chrono::milliseconds each_wait) {
    if (ctx.Done()) return std::vector<Result<int64_t>>(nodes.size(), driver::Errors().CtxDone);
    if (type.String().empty()) return std::vector<Result<int64_t>>(nodes.size(), driver::Errors().InvalidDataType);
    if (driver->SendsToMany()) return rIntOfMany(ctx, nodes, type, od);
    std::vector<Result<int64_t>> out;
    out.reserve(nodes.size());
    for (int64_t no : nodes) {
        DeadlineLock::Guard transfer(transferMu, ctx);
        if (ctx.Done() || !transfer) {
            out.emplace_back(driver::Errors().CtxDone);
            continue;
        }
        // The shorter wait holds for this transfer only: the transfer lock
        // keeps every other exchange of the link out meanwhile.
        IgnoreError(driver->SetReadTimeout(each_wait), "a link with a wait of its own keeps it");
        out.push_back(rInt(ctx, no, type, od));
        IgnoreError(driver->SetReadTimeout(kReadTimeout), "a link with a wait of its own keeps it");
    }
    return out;
}

std::vector<Result<int64_t>> Adapter::rIntOfMany(const util::Deadline& ctx, std::span<const int64_t> nodes,
                                                 const types::DataType& type, int64_t od) {
    std::vector<Result<int64_t>> out(nodes.size(), driver::Errors().NoAcknowledge);
    if (nodes.empty()) return out;
    auto fail_all = [&](const Error& err) {
        std::fill(out.begin(), out.end(), Result<int64_t>(err));
        return out;
    };
    DeadlineLock::Guard transfer(transferMu, ctx);
    if (!transfer) return fail_all(driver::Errors().CtxDone);
    DeadlineLock::Guard lock(Mutex, ctx);
    if (!lock) return fail_all(driver::Errors().CtxDone);

    // The frame carries no node (the link addresses nodes outside it), so one
    // request serves every node.
    const util::Bytes request = readRequest(0, od);
    const Clock::time_point sent = Clock::now();
    const Clock::time_point latest = LatestEnd(ctx);
    const auto write_limit = std::min<Clock::duration>(kWriteLimit, std::max(latest - sent, Clock::duration::zero()));
    // The job owns copies: an abandoned one still runs after this returns.
    std::optional<Error> written = writer.WriteWith(
        [asked = std::vector<int64_t>(nodes.begin(), nodes.end()), request, until = sent + write_limit](
            driver::DriverProto& d) { return d.SendToEach(asked, request, until); },
        write_limit, ctx);
    if (!written) return fail_all(driver::Errors().OperationTimeout);
    if (*written) return fail_all(*written);
    Result<std::vector<driver::NodeAnswer>> answers = driver->CollectAnswers(nodes, latest);
    const Clock::time_point received = Clock::now();
    if (!answers.ok()) return fail_all(answers.error());
    if (Error err = driver->Drain()) return fail_all(err);

    for (const driver::NodeAnswer& a : *answers) {
        const auto at = std::find(nodes.begin(), nodes.end(), a.no);
        if (at == nodes.end()) continue;
        Result<int64_t>& result = out[static_cast<size_t>(at - nodes.begin())];
        if (static_cast<int64_t>(a.answer.size()) != DataLength) {
            result = driver::Errors().InvalidDataLength;
        } else if (Error err = readAnswerError(request, a.answer)) {
            result = err;
        } else {
            result = readValue(type, a.answer);
        }
    }
    if (util::ExchangeTraceInstalled()) {
        const std::string send = util::ToHex(request);
        for (size_t i = 0; i < nodes.size(); ++i) {
            std::string recv;
            Clock::time_point at = received;  // a silent node: when the collection ended
            for (const driver::NodeAnswer& a : *answers) {
                if (a.no != nodes[i]) continue;
                recv = util::ToHex(a.answer);
                at = a.received;
            }
            util::TraceExchange({nodes[i], send, recv, sent, at, out[i].ok() ? Error{} : out[i].error()});
        }
    }
    return out;
}

}  // namespace tarvel::link::handler

#include "api/client.h"

#include "api/error_store.h"
#include "link/client.h"
#include "link/util/deadline.h"

namespace tarvel::api {

namespace {

constexpr std::chrono::seconds kTransferDeadline{5};

// Runs one transfer with a fresh deadline, keeping the last-error store in step.
template <typename Transfer>
auto RunTransfer(Transfer&& transfer) {
    errorManager().ClearError();
    const link::util::Deadline ctx = link::util::Deadline::After(kTransferDeadline);
    auto result = transfer(ctx);
    // The writes yield a plain Error, which tests true on failure, while the reads yield a Result,
    // whose ok() is true on success, so the two need opposite tests.
    if constexpr (std::is_same_v<decltype(result), tarvel::Error>) {
        if (result) errorManager().SetError(result);
    } else {
        if (!result.ok()) errorManager().SetError(result.error());
    }
    ctx.Cancel();
    return result;
}

}  // namespace

Client::Client(std::unique_ptr<link::Client> c, NodeField n) : client(std::move(c)), nodes(n) {}
Client::~Client() = default;

Result<int64_t> Client::ReadInt(int64_t node, int64_t index, const link::types::DataType& type) {
    return RunTransfer([&](const link::util::Deadline& ctx) { return client->ReadInt(ctx, node, index, type); });
}

tarvel::Error Client::WriteInt(int64_t node, int64_t index, const link::types::DataType& type, int64_t value) {
    return RunTransfer([&](const link::util::Deadline& ctx) -> tarvel::Error {
        // Only the error part of the link's result is kept, which makes RunTransfer take its Error
        // branch.
        return client->WriteInt(ctx, node, index, value, type).error();
    });
}

Result<std::string> Client::ReadText(int64_t node, int64_t index) {
    return RunTransfer([&](const link::util::Deadline& ctx) { return client->ReadText(ctx, node, index); });
}

tarvel::Error Client::WriteText(int64_t node, int64_t index, const std::string& text) {
    return RunTransfer([&](const link::util::Deadline& ctx) { return client->WriteText(ctx, node, index, text); });
}

std::vector<Result<int64_t>> Client::ReadIntOfEach(std::span<const int64_t> nodes, int64_t index,
                                                   const link::types::DataType& type,
                                                   std::chrono::milliseconds each_wait) {
    std::vector<Result<int64_t>> out(nodes.size(), int64_t{0});
    std::vector<int64_t> asked;
    std::vector<size_t> at;
    for (size_t i = 0; i < nodes.size(); ++i) {
        if (tarvel::Error err = CheckNode(this->nodes, nodes[i])) {
            out[i] = err;
        } else {
            asked.push_back(nodes[i]);
            at.push_back(i);
        }
    }
    const link::util::Deadline ctx = link::util::Deadline::After(kTransferDeadline);
    std::vector<Result<int64_t>> got = client->ReadIntOfEach(ctx, asked, index, type, each_wait);
    ctx.Cancel();
    for (size_t i = 0; i < got.size() && i < at.size(); ++i) out[at[i]] = std::move(got[i]);
    return out;
}

bool Client::AsksManyAtOnce() const { return client->AsksManyAtOnce(); }

tarvel::Error Client::Close() { return client->Close(); }

}  // namespace tarvel::api

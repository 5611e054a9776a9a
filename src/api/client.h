// The API-side client: one per session, the road of every drive transfer.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "api/ranges.h"
#include "base/result.h"
#include "link/types/datatype.h"

namespace tarvel::link {
class Client;
}

namespace tarvel::api {

class Client {
public:
    // `nodes`: where the link carries the node number (the node byte unless
    // it is a CAN link).
    explicit Client(std::unique_ptr<link::Client> client, NodeField nodes = NodeField::kNodeByte);
    ~Client();

    NodeField Nodes() const { return nodes; }

    // Each transfer empties the last-error store, runs with a fresh 5-second
    // deadline and, on failure, stores the error's text before returning it.
    Result<int64_t> ReadInt(int64_t node, int64_t index, const link::types::DataType& type);
    tarvel::Error WriteInt(int64_t node, int64_t index, const link::types::DataType& type, int64_t value);
    Result<std::string> ReadText(int64_t node, int64_t index);
    tarvel::Error WriteText(int64_t node, int64_t index, const std::string& text);

    // For our tool's bus scan, which no export offers: link::Client's
    // ReadIntOfEach with a fresh 5-second deadline. A node the link cannot
    // address has the host API's "node out of range" error, unsent. The
    // last-error store is not touched.
    std::vector<Result<int64_t>> ReadIntOfEach(std::span<const int64_t> nodes, int64_t index,
                                               const link::types::DataType& type,
                                               std::chrono::milliseconds each_wait);
    bool AsksManyAtOnce() const;

    tarvel::Error Close();

private:
    std::unique_ptr<link::Client> client;
    NodeField nodes;
};

}  // namespace tarvel::api

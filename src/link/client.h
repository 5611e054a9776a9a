// The link client: one protocol handler over one link driver.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "base/result.h"
#include "link/param.h"
#include "link/types/datatype.h"
#include "link/util/deadline.h"

namespace tarvel::link {

namespace handler {
class Adapter;
}

class Client {
public:
    explicit Client(std::unique_ptr<handler::Adapter> handler);
    ~Client();

    Result<int64_t> ReadInt(const util::Deadline& ctx, int64_t node, int64_t index, const types::DataType& type);
    // Returns its value argument unchanged on success.
    Result<int64_t> WriteInt(const util::Deadline& ctx, int64_t node, int64_t index, int64_t value,
                             const types::DataType& type);
    Result<std::string> ReadText(const util::Deadline& ctx, int64_t node, int64_t index);
    Error WriteText(const util::Deadline& ctx, int64_t node, int64_t index, const std::string& text);

    // For a bus scan (our tool's; no export): one integer object of each of
    // `nodes`, all at once where the link can address many (CAN), else node
    // after node with an answer wait of `each_wait`; see handler::Adapter::RIntOfEach.
    std::vector<Result<int64_t>> ReadIntOfEach(const util::Deadline& ctx, std::span<const int64_t> nodes,
                                               int64_t index, const types::DataType& type,
                                               std::chrono::milliseconds each_wait);
    // Whether ReadIntOfEach asks all nodes at once.
    bool AsksManyAtOnce() const;

    // Closes the link driver; takes no lock, so a transfer of another thread fails with the link's error.
    Error Close();

private:
    std::unique_ptr<handler::Adapter> handler;
};

Result<std::unique_ptr<Client>> NewRS232Client(std::string com, int64_t baud);
// A PCAN link on `channel` (a PCAN-Basic channel handle); baud in bit/s or a
// bit-rate code. The answer deadline is the default 300 ms.
Result<std::unique_ptr<Client>> NewPCANClient(uint16_t channel, int64_t baud);
// A cxcan link on `port` ("CAN1" or "CAN2", checked when sending) of adapter
// devIdx of type devType; baud in bit/s or kbit/s. Default answer deadline.
Result<std::unique_ptr<Client>> NewCXCANClient(uint32_t devType, uint32_t devIdx, std::string port, int64_t baud);
Result<std::unique_ptr<Client>> newClientFromParam(const Param& param);

// Port name -> description for a transport name: "PCAN", "CXCAN", anything else serial.
Result<std::map<std::string, std::string>> ListCOMs(const std::string& type);

}  // namespace tarvel::link

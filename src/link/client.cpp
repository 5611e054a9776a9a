#include "link/client.h"

#include "driver/cxcan/binding.h"
#include "driver/pcan/binding.h"
#include "driver/rs232/driver.h"
#include "driver/errors.h"
#include "link/handler/adapter.h"
#include "link/open_driver.h"
#include "link/util/upper.h"

namespace tarvel::link {

Client::Client(std::unique_ptr<handler::Adapter> h) : handler(std::move(h)) {}
// Defined here because client.h only forward-declares Adapter, and unique_ptr needs the complete
// type to delete it.
Client::~Client() = default;

Result<int64_t> Client::ReadInt(const util::Deadline& ctx, int64_t node, int64_t index, const types::DataType& type) {
    return handler->RInt(ctx, node, type, index);
}

Result<int64_t> Client::WriteInt(const util::Deadline& ctx, int64_t node, int64_t index, int64_t value,
                                 const types::DataType& type) {
    return handler->WInt(ctx, node, index, value, type);
}

Result<std::string> Client::ReadText(const util::Deadline& ctx, int64_t node, int64_t index) {
    return handler->RTxt(ctx, node, index);
}

Error Client::WriteText(const util::Deadline& ctx, int64_t node, int64_t index, const std::string& text) {
    return handler->WTxt(ctx, node, index, text);
}

std::vector<Result<int64_t>> Client::ReadIntOfEach(const util::Deadline& ctx, std::span<const int64_t> nodes,
                                                   int64_t index, const types::DataType& type,
                                                   std::chrono::milliseconds each_wait) {
    return handler->RIntOfEach(ctx, nodes, type, index, each_wait);
}

bool Client::AsksManyAtOnce() const { return handler->SendsToMany(); }

Error Client::Close() { return handler->Close(); }

Result<std::unique_ptr<driver::DriverProto>> OpenDriver(const Rs232Param& param) {
    return driver::rs232::NewDriver(param);
}

Result<std::unique_ptr<Client>> newClientFromParam(const Param& param) {
    Result<std::unique_ptr<driver::DriverProto>> opened = std::visit(
        [](const auto& record) -> Result<std::unique_ptr<driver::DriverProto>> {
            // A Param without a record fails here and opens nothing. `if constexpr` discards the
            // other branch for monostate, so that type needs no OpenDriver overload, while every
            // other record type must have one to compile.
            if constexpr (std::is_same_v<std::decay_t<decltype(record)>, std::monostate>) {
                return driver::Errors().InvalidDriverType;
            } else {
                return OpenDriver(record);
            }
        },
        param);
    if (!opened.ok()) return opened.error();
    return std::make_unique<Client>(handler::NewAdapter(std::move(opened.value())));
}

Result<std::unique_ptr<Client>> NewRS232Client(std::string com, int64_t baud) {
    return newClientFromParam(Param{Rs232Param{std::move(com), baud}});
}

Result<std::map<std::string, std::string>> ListCOMs(const std::string& type) {
    using Listing = Result<std::map<std::string, std::string>> (*)();
    // Transports with listings of their own; every other name lists serial ports.
    static const std::vector<std::pair<std::string, Listing>> listings = {
        {"PCAN", &driver::pcan::ListCOMs},
        {"CXCAN", &driver::cxcan::ListCOMs},
    };
    const std::string name = util::ToUpperSimple(type);
    for (const auto& [key, list] : listings) {
        // The whole name must match: "PCAN" lists the adapters, but "PCAN1" equals neither key and
        // falls through to the serial ports instead of giving an error.
        if (name == key) return list();
    }
    return driver::rs232::ListCOMs();
}

}  // namespace tarvel::link

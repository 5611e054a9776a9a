// Object access exports: read_int, write_int, read_string, write_string.
#include <map>
#include <optional>
#include <string>

#include "api/client.h"
#include "api/envelope.h"
#include "api/error_store.h"
#include "api/guard.h"
#include "api/session.h"
#include "link/types/datatype.h"
#include "tarvel/tarvel.h"

using namespace tarvel;
using link::types::DataType;

namespace {

// The host's names for the data types: exact, case-sensitive.
std::optional<DataType> parseDataType(const std::string& alias) {
    static const std::map<std::string, const char*> aliases = {
        {"I8", DataType::kInteger8},    {"Int8", DataType::kInteger8},     {"I16", DataType::kInteger16},
        {"Int16", DataType::kInteger16}, {"I32", DataType::kInteger32},    {"Int32", DataType::kInteger32},
        {"U8", DataType::kUnsigned8},    {"Uint8", DataType::kUnsigned8},  {"U16", DataType::kUnsigned16},
        {"Uint16", DataType::kUnsigned16}, {"U32", DataType::kUnsigned32}, {"Uint32", DataType::kUnsigned32},
    };
    auto it = aliases.find(alias);
    if (it == aliases.end()) return std::nullopt;
    return DataType(it->second);
}

struct IntCall {
    std::shared_ptr<api::Client> session;
    DataType type;
    char* failure = nullptr;
};

// The checks read_int and write_int share, in their order.
IntCall PrepareIntCall(const char* dataType) {
    IntCall call;
    api::errorManager().ClearError();
    if (dataType == nullptr) {
        call.failure = api::jsonErrorString("dataType pointer is null");
        return call;
    }
    const std::string alias(dataType);
    call.session = api::getSession();
    if (!call.session) {
        call.failure = api::jsonErrorString("no session, create port first");
        return call;
    }
    auto type = parseDataType(alias);
    if (!type) {
        call.failure = api::jsonErrorString("invalid data type: " + alias);
        return call;
    }
    call.type = *type;
    return call;
}

}  // namespace

extern "C" {

TARVEL_API char* read_int(int node, int index, char* dataType) {
    return api::Guarded([&]() -> char* {
        IntCall call = PrepareIntCall(dataType);
        if (call.failure) return call.failure;
        auto value = call.session->ReadInt(node, index, call.type);
        if (!value.ok()) return api::jsonError(value.error());
        return api::jsonOK(*value, std::nullopt);
    });
}

TARVEL_API char* write_int(int node, int index, char* dataType, int value) {
    return api::Guarded([&]() -> char* {
        IntCall call = PrepareIntCall(dataType);
        if (call.failure) return call.failure;
        if (auto err = call.session->WriteInt(node, index, call.type, value)) return api::jsonError(err);
        return api::jsonOK(std::monostate{}, std::nullopt);
    });
}

TARVEL_API char* read_string(int node, int index) {
    return api::Guarded([&]() -> char* {
        api::errorManager().ClearError();
        auto session = api::getSession();
        if (!session) return api::jsonErrorString("no session, create port first");
        auto text = session->ReadText(node, index);
        if (!text.ok()) return api::jsonError(text.error());
        return api::jsonOK(std::move(text.value()), std::nullopt);
    });
}

TARVEL_API char* write_string(int node, int index, char* data) {
    return api::Guarded([&]() -> char* {
        api::errorManager().ClearError();
        if (data == nullptr) return api::jsonErrorString("data pointer is null");
        const std::string text(data);
        auto session = api::getSession();
        if (!session) return api::jsonErrorString("no session, create port first");
        if (auto err = session->WriteText(node, index, text)) return api::jsonError(err);
        return api::jsonOK(std::monostate{}, std::nullopt);
    });
}

}  // extern "C"

// Object access exports: read_int, write_int, read_string, write_string.
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "api/call_frame.h"
#include "api/ranges.h"
#include "link/types/datatype.h"
#include "tarvel/tarvel.h"

using namespace tarvel;
using api::Client;
using link::types::DataType;

namespace {

// The host's names for the data types: exact, case-sensitive.
std::optional<DataType> parseDataType(std::string_view alias) {
    static constexpr std::pair<std::string_view, const char*> kAliases[] = {
        {"I8", DataType::kInteger8},       {"Int8", DataType::kInteger8},   {"I16", DataType::kInteger16},
        {"Int16", DataType::kInteger16},   {"I32", DataType::kInteger32},   {"Int32", DataType::kInteger32},
        {"U8", DataType::kUnsigned8},      {"Uint8", DataType::kUnsigned8}, {"U16", DataType::kUnsigned16},
        {"Uint16", DataType::kUnsigned16}, {"U32", DataType::kUnsigned32},  {"Uint32", DataType::kUnsigned32},
    };
    for (const auto& [name, type] : kAliases) {
        if (name == alias) return DataType(type);
    }
    return std::nullopt;
}

// The node and the object, against the field the session's link has for them.
Error CheckAddress(const Client& session, int node, int index) {
    // The range depends on the link: node 200 lies within the node byte's 0 to 255 but outside the
    // 1 to 127 of a CAN node. When node and index are both wrong, only the node is reported.
    if (Error err = api::CheckNode(session.Nodes(), node)) return err;
    return api::CheckObjectAddress(index);
}

// Gives CheckAddress the Result form that Call expects from its checks; the monostate means that
// the transfer needs nothing from them.
Result<std::monostate> AddressChecks(const Client& session, int node, int index) {
    if (Error err = CheckAddress(session, node, index)) return err;
    return std::monostate{};
}

// read_int and write_int: the data type's name first, then the address.
Result<DataType> IntChecks(const Client& session, const char* dataType, int node, int index) {
    const std::string_view alias(dataType);
    auto type = parseDataType(alias);
    if (!type) return Error::New("invalid data type: " + std::string(alias));
    if (Error err = CheckAddress(session, node, index)) return err;
    return *type;
}

}  // namespace

extern "C" {

// The frame asks for the session, so Call returns before either lambda runs when there is none,
// and both may dereference the pointer. The type that IntChecks parsed arrives in the second
// lambda as `type`, so the name is looked up once.
TARVEL_API char* read_int(int node, int index, char* dataType) {
    return api::Call(
        {api::StoreRule::kClearOnEntry, {{dataType, "dataType pointer is null"}}, true},
        [&](Client* session) { return IntChecks(*session, dataType, node, index); },
        [&](Client* session, DataType& type) -> api::Outcome {
            auto value = session->ReadInt(node, index, type);
            // RunTransfer has stored this text already; Call builds the envelope from the returned
            // error and stores the same text again.
            if (!value) return value.error();
            return api::Reply{*value};
        });
}

// Success carries neither data nor unit, since Completed turns the empty error into an empty
// Reply.
TARVEL_API char* write_int(int node, int index, char* dataType, int value) {
    return api::Call(
        {api::StoreRule::kClearOnEntry, {{dataType, "dataType pointer is null"}}, true},
        [&](Client* session) { return IntChecks(*session, dataType, node, index); },
        [&](Client* session, DataType& type) { return api::Completed(session->WriteInt(node, index, type, value)); });
}

TARVEL_API char* read_string(int node, int index) {
    return api::Call(
        {api::StoreRule::kClearOnEntry, {}, true},
        [&](Client* session) { return AddressChecks(*session, node, index); },
        [&](Client* session, std::monostate&) -> api::Outcome {
            auto text = session->ReadText(node, index);
            if (!text) return text.error();
            return api::Reply{std::move(text.value())};
        });
}

TARVEL_API char* write_string(int node, int index, char* data) {
    return api::Call(
        {api::StoreRule::kClearOnEntry, {{data, "data pointer is null"}}, true},
        [&](Client* session) { return AddressChecks(*session, node, index); },
        [&](Client* session, std::monostate&) {
            // The copy ends at the first NUL in `data`. An empty text passes the checks and is
            // still handed to WriteText.
            return api::Completed(session->WriteText(node, index, std::string(data)));
        });
}

}  // extern "C"

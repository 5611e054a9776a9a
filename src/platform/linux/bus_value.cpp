#include "platform/linux/bus_value.h"

#include <cstring>

namespace tarvel::platform::bluez {

namespace {

Error ReadError(int r) { return Error::New(std::string("bluetooth: bad D-Bus message: ") + std::strerror(-r)); }

template <typename T>
Result<BusValue> Basic(const SdBusApi& api, sd_bus_message* m, char type) {
    // sd-bus writes through an untyped pointer, so T must have exactly the width of `type`.
    // Strings come back as pointers into the message and are copied below.
    T v{};
    const int r = api.sd_bus_message_read_basic(m, type, &v);
    if (r < 0) return ReadError(r);
    BusValue value;
    value.type = type;
    if constexpr (std::is_same_v<T, const char*>) {
        value.text = v ? v : "";
    } else if constexpr (std::is_same_v<T, double>) {
        value.real = v;
    } else {
        value.integer = static_cast<int64_t>(v);
    }
    return value;
}

}  // namespace

std::vector<std::string> BusValue::Texts() const {
    std::vector<std::string> texts;
    // A byte array gives an empty list too, as ReadValue() puts its contents in `bytes` and not in
    // `items`.
    if (type != 'a') return texts;
    for (const BusValue& item : items) {
        if (item.IsText()) texts.push_back(item.text);
    }
    return texts;
}

Result<BusValue> ReadValue(const SdBusApi& api, sd_bus_message* m) {
    char type = 0;
    const char* contents = nullptr;
    int r = api.sd_bus_message_peek_type(m, &type, &contents);
    if (r < 0) return ReadError(r);
    if (r == 0) return Error::New("bluetooth: bad D-Bus message: no more values");
    switch (type) {
        case 'b': {
            // Read apart from the other types because sd-bus stores a 'b' as an int, which would
            // overrun a bool.
            int v = 0;
            r = api.sd_bus_message_read_basic(m, type, &v);
            if (r < 0) return ReadError(r);
            BusValue value;
            value.type = 'b';
            value.integer = v != 0;
            return value;
        }
        case 'y': return Basic<uint8_t>(api, m, type);
        case 'n': return Basic<int16_t>(api, m, type);
        case 'q': return Basic<uint16_t>(api, m, type);
        case 'i': return Basic<int32_t>(api, m, type);
        // Only the descriptor's number is kept. The message owns the descriptor and closes it when
        // it is freed.
        case 'h': return Basic<int32_t>(api, m, type);
        case 'u': return Basic<uint32_t>(api, m, type);
        case 'x': return Basic<int64_t>(api, m, type);
        case 't': return Basic<uint64_t>(api, m, type);
        case 'd': return Basic<double>(api, m, type);
        case 's':
        case 'o':
        case 'g': return Basic<const char*>(api, m, type);
        default: break;
    }
    BusValue value;
    value.type = type;
    const std::string inner = contents ? contents : "";
    // Keeps the element type even when the array is empty: "as" gives type 'a' with text "s".
    if (type == 'a') value.text = inner;
    // Bytes are copied in one block instead of one BusValue each. `data` points into the message,
    // so it has to be copied while the message lives.
    if (type == 'a' && inner == "y") {
        const void* data = nullptr;
        size_t size = 0;
        r = api.sd_bus_message_read_array(m, 'y', &data, &size);
        if (r < 0) return ReadError(r);
        const auto* bytes = static_cast<const uint8_t*>(data);
        if (size > 0) value.bytes.assign(bytes, bytes + size);
        return value;
    }
    if (type != 'a' && type != 'v' && type != 'r' && type != 'e') {
        return Error::New(std::string("bluetooth: bad D-Bus message: unknown type ") + type);
    }
    r = api.sd_bus_message_enter_container(m, type, contents);
    if (r < 0) return ReadError(r);
    // Peeking gives 0 at the container's end, so an empty one gets no items. An a{sv} holding one
    // boolean becomes 'a' with one 'e', whose items are the 's' and a 'v' around the 'b'.
    for (;;) {
        char next = 0;
        const char* next_contents = nullptr;
        r = api.sd_bus_message_peek_type(m, &next, &next_contents);
        if (r < 0) return ReadError(r);
        if (r == 0) break;
        Result<BusValue> item = ReadValue(api, m);
        if (!item) return item.error();
        value.items.push_back(std::move(item).value());
    }
    // Moves on to what follows the container; sd-bus refuses this while items are unread, hence
    // the loop to the end.
    r = api.sd_bus_message_exit_container(m);
    if (r < 0) return ReadError(r);
    return value;
}

Result<std::vector<BusValue>> ReadAll(const SdBusApi& api, sd_bus_message* m) {
    std::vector<BusValue> values;
    for (;;) {
        char type = 0;
        const char* contents = nullptr;
        const int r = api.sd_bus_message_peek_type(m, &type, &contents);
        if (r < 0) return ReadError(r);
        if (r == 0) return values;
        Result<BusValue> value = ReadValue(api, m);
        if (!value) return value.error();
        values.push_back(std::move(value).value());
    }
}

Properties ToProperties(BusValue&& dict) {
    Properties props;
    for (BusValue& entry : dict.items) {
        if (entry.type != 'e' || entry.items.size() != 2 || !entry.items[0].IsText()) continue;
        BusValue& value = entry.items[1];
        props[entry.items[0].text] =
            value.type == 'v' && !value.items.empty() ? std::move(value.items[0]) : std::move(value);
    }
    return props;
}

Interfaces ToInterfaces(BusValue&& dict) {
    Interfaces interfaces;
    for (BusValue& entry : dict.items) {
        if (entry.type != 'e' || entry.items.size() != 2 || !entry.items[0].IsText()) continue;
        interfaces[entry.items[0].text] = ToProperties(std::move(entry.items[1]));
    }
    return interfaces;
}

std::string SignatureOf(const BusValue& value) {
    if (value.type == 'a') return "a" + value.text;
    return std::string(1, value.type);
}

const BusValue* Find(const Properties& p, const std::string& name) {
    auto it = p.find(name);
    // Points into `p`, so it lasts only as long as that entry does.
    return it == p.end() ? nullptr : &it->second;
}

}  // namespace tarvel::platform::bluez

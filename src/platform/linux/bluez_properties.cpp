#include "platform/linux/bluez_properties.h"

#include "platform/linux/bluez_errors.h"

namespace tarvel::platform::bluez {

Result<const BusValue*> PropertyReader::Typed(const std::string& name, const std::string& signature) const {
    const BusValue* value = Find(props_, name);
    if (value == nullptr) return static_cast<const BusValue*>(nullptr);
    const std::string got = SignatureOf(*value);
    if (got != signature) return WrongType(name, path_, got, signature);
    return value;
}

Result<bool> PropertyReader::Bool(const std::string& name) const {
    Result<const BusValue*> v = Typed(name, "b");
    if (!v) return v.error();
    return *v != nullptr && (*v)->integer != 0;
}

Result<std::string> PropertyReader::Text(const std::string& name) const {
    Result<const BusValue*> v = Typed(name, "s");
    if (!v) return v.error();
    return *v != nullptr ? (*v)->text : std::string();
}

Result<std::optional<int64_t>> PropertyReader::Integer(const std::string& name, char type) const {
    Result<const BusValue*> v = Typed(name, std::string(1, type));
    if (!v) return v.error();
    if (*v == nullptr) return std::optional<int64_t>();
    return std::optional<int64_t>((*v)->integer);
}

Result<std::vector<std::string>> PropertyReader::Texts(const std::string& name) const {
    Result<const BusValue*> v = Typed(name, "as");
    if (!v) return v.error();
    return *v != nullptr ? (*v)->Texts() : std::vector<std::string>();
}

Result<std::vector<uint8_t>> PropertyReader::Bytes(const std::string& name) const {
    Result<const BusValue*> v = Typed(name, "ay");
    if (!v) return v.error();
    return *v != nullptr ? (*v)->bytes : std::vector<uint8_t>();
}

Result<std::vector<ble::ManufacturerDataSection>> PropertyReader::ManufacturerData(const std::string& name) const {
    Result<const BusValue*> v = Typed(name, "a{qv}");
    if (!v) return v.error();
    std::vector<ble::ManufacturerDataSection> sections;
    if (*v == nullptr) return sections;
    for (const BusValue& entry : (*v)->items) {
        const BusValue& data = entry.items.size() == 2 ? entry.items[1].Unwrapped() : entry;
        if (entry.items.size() != 2 || !data.IsBytes()) {
            return WrongType(name, path_, "a{q" + SignatureOf(data) + "}", "a{qv} of ay");
        }
        sections.push_back({static_cast<uint16_t>(entry.items[0].integer), data.bytes});
    }
    return sections;
}

}  // namespace tarvel::platform::bluez

#include "eds/reader.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <algorithm>
#include <map>

#include "eds/reader_context.h"
#include "eds/text.h"

namespace tarvel::eds {

namespace reader {

namespace {

std::string At(int line) { return "line " + std::to_string(line) + ": "; }

bool IsHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

bool AllHex(std::string_view text) {
    if (text.empty()) return false;
    for (char c : text)
        if (!IsHex(c)) return false;
    return true;
}

unsigned HexValue(std::string_view text) {
    unsigned v = 0;
    for (char c : text) v = v * 16 + static_cast<unsigned>(c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10);
    return v;
}

}  // namespace

Error Keys::Fault(const IniEntry& entry, std::string_view key, const std::string& what) const {
    return Error::New(At(entry.line) + "[" + Shown(section_.name) + "] " + std::string(key) + ": " + what);
}

Error Keys::Fault(const std::string& what) const {
    return Error::New(At(section_.line) + "[" + Shown(section_.name) + "] " + what);
}

Result<uint64_t> Keys::Number(std::string_view key, uint64_t max, uint64_t fallback) const {
    const IniEntry* e = Get(key);
    if (!e) return fallback;
    Result<uint64_t> n = ParseNumber(e->value, max);
    if (!n) return Fault(*e, key, n.error());
    return n;
}

Result<bool> Keys::Flag(std::string_view key) const {
    Result<uint64_t> n = Number(key, 1, 0);
    if (!n) return n.error();
    return *n == 1;
}

Error Context::CountSubObject(int line) {
    if (++sub_objects > limits.max_sub_objects)
        return Error::New(At(line) + "more than " + std::to_string(limits.max_sub_objects) + " sub-objects");
    return {};
}

Error ClassifySections(Context& context) {
    std::map<uint32_t, const IniSection*> sub_seen;
    for (const IniSection& section : context.ini.sections) {
        const std::string_view name = section.name;
        if (name.size() < 4 || !AllHex(name.substr(0, 4))) continue;
        const auto index = static_cast<uint16_t>(HexValue(name.substr(0, 4)));
        const std::string_view rest = name.substr(4);
        if (rest.empty()) {
            context.sections.objects.push_back(&section);
        } else if (StartsWithIgnoreCase(rest, "sub") && AllHex(rest.substr(3))) {
            std::string_view digits = rest.substr(3);
            while (digits.size() > 1 && digits[0] == '0') digits.remove_prefix(1);
            if (digits.size() > 2)
                return Error::New(At(section.line) + "[" + Shown(name) + "]: a sub-index is at most 0xFF");
            const auto sub = static_cast<uint8_t>(HexValue(digits));
            const uint32_t address = uint32_t{index} << 8 | sub;
            if (auto it = sub_seen.find(address); it != sub_seen.end())
                return Error::New(At(section.line) + "[" + Shown(name) + "] describes " + AddressText(index, sub) +
                                  " again (first on line " + std::to_string(it->second->line) + ")");
            sub_seen.emplace(address, &section);
            context.sections.subs[index].emplace_back(sub, &section);
        } else if (EqualsIgnoreCase(rest, "Name")) {
            context.sections.names[index] = &section;
        } else if (EqualsIgnoreCase(rest, "Value")) {
            context.sections.values[index] = &section;
        } else if (!EqualsIgnoreCase(rest, "Denotation")) {
            context.Warn(section.line, "[" + Shown(name) + "] is not a section of an object: passed over");
        }
    }
    // Two spellings of one index ([1a00], [1A00]) are the same object.
    std::map<uint16_t, const IniSection*> object_seen;
    for (const IniSection* section : context.sections.objects) {
        const auto index = static_cast<uint16_t>(HexValue(section->name));
        if (auto it = object_seen.find(index); it != object_seen.end())
            return Error::New(At(section->line) + "[" + Shown(section->name) + "] describes " + IndexText(index) +
                              " again (first on line " + std::to_string(it->second->line) + ")");
        object_seen.emplace(index, section);
        if (index >= 0x0001 && index <= 0x025F) context.defined_types.insert(index);
    }
    for (const auto& [index, subs] : context.sections.subs)
        if (!object_seen.count(index)) {
            const IniSection& first = *subs.front().second;
            return Error::New(At(first.line) + "[" + Shown(first.name) + "] has no object [" +
                              IndexText(index).substr(2) + "]");
        }
    for (const auto* table : {&context.sections.names, &context.sections.values})
        for (const auto& [index, section] : *table)
            if (!object_seen.count(index))
                return Error::New(At(section->line) + "[" + Shown(section->name) + "] has no object [" +
                                  IndexText(index).substr(2) + "]");
    return {};
}

namespace {

Error ReadFileInfo(Context& context) {
    const IniSection* section = context.ini.Find("FileInfo");
    if (!section) {
        context.Warn(0, "the file has no [FileInfo] section");
        return {};
    }
    for (const IniEntry& e : section->entries) context.description.file_info.keys.emplace_back(e.key, e.value);
    return {};
}

Error ReadDeviceInfo(Context& context) {
    const IniSection* section = context.ini.Find("DeviceInfo");
    if (!section) return Error::New("the file has no [DeviceInfo] section");
    const Keys keys(*section);
    DeviceInfo& info = context.description.device_info;
    auto text = [&](const char* key) { return keys.Get(key) ? keys.Get(key)->value : std::string(); };
    info.vendor_name = text("VendorName");
    info.product_name = text("ProductName");
    info.order_code = text("OrderCode");
    for (auto [key, field] : {std::pair{"VendorNumber", &info.vendor_number},
                              {"ProductNumber", &info.product_number},
                              {"RevisionNumber", &info.revision_number}}) {
        if (!keys.Get(key)) continue;
        Result<uint64_t> n = keys.Number(key, 0xFFFFFFFF, 0);
        if (!n) return n.error();
        *field = static_cast<uint32_t>(*n);
    }
    for (auto [key, field] : {std::pair{"SimpleBootUpMaster", &info.simple_boot_up_master},
                              {"SimpleBootUpSlave", &info.simple_boot_up_slave},
                              {"DynamicChannelsSupported", &info.dynamic_channels_supported},
                              {"GroupMessaging", &info.group_messaging},
                              {"LSS_Supported", &info.lss_supported},
                              {"CompactPDO", &info.compact_pdo}}) {
        Result<bool> flag = keys.Flag(key);
        if (!flag) return flag.error();
        *field = *flag;
    }
    Result<uint64_t> granularity = keys.Number("Granularity", 64, 0);
    if (!granularity) return granularity.error();
    info.granularity = static_cast<uint8_t>(*granularity);
    for (auto [key, field] : {std::pair{"NrOfRXPDO", &info.nr_of_rx_pdo}, {"NrOfTXPDO", &info.nr_of_tx_pdo}}) {
        Result<uint64_t> n = keys.Number(key, 512, 0);
        if (!n) return n.error();
        *field = static_cast<uint16_t>(*n);
    }
    for (const IniEntry& e : section->entries) {
        if (!StartsWithIgnoreCase(e.key, "BaudRate_")) continue;
        Result<uint64_t> rate = ParseNumber(e.key.substr(9), 1000000);
        if (!rate) return keys.Fault(e, e.key, "not a rate in kbit/s");
        Result<bool> flag = keys.Flag(e.key);
        if (!flag) return flag.error();
        if (*flag) info.baud_rates_kbit.insert(static_cast<unsigned>(*rate));
    }
    return {};
}

Error ReadCommissioning(Context& context) {
    const IniSection* section = context.ini.Find("DeviceComissioning");
    if (!section) section = context.ini.Find("DeviceCommissioning");
    if (!section) return {};
    const Keys keys(*section);
    Commissioning c;
    if (const IniEntry* e = keys.Get("NodeID")) {
        Result<uint64_t> n = ParseNumber(e->value, kMaxNodeId);
        if (!n || *n < kMinNodeId) return keys.Fault(*e, "NodeID", Shown(e->value) + " is not a node-ID (1 .. 127)");
        c.node_id = static_cast<uint8_t>(*n);
    }
    if (const IniEntry* e = keys.Get("NodeName")) c.node_name = e->value;
    if (const IniEntry* e = keys.Get("NetworkName")) c.network_name = e->value;
    for (auto [key, field] : {std::pair{"NetNumber", &c.net_number}, {"LSS_SerialNumber", &c.lss_serial_number}}) {
        if (!keys.Get(key)) continue;
        Result<uint64_t> n = keys.Number(key, 0xFFFFFFFF, 0);
        if (!n) return n.error();
        *field = static_cast<uint32_t>(*n);
    }
    if (keys.Get("Baudrate")) {
        Result<uint64_t> n = keys.Number("Baudrate", 1000000, 0);
        if (!n) return n.error();
        c.baud_rate_kbit = static_cast<unsigned>(*n);
    }
    context.description.commissioning = c;
    return {};
}

Error ReadDummyUsage(Context& context) {
    const IniSection* section = context.ini.Find("DummyUsage");
    if (!section) return {};
    const Keys keys(*section);
    for (const IniEntry& e : section->entries) {
        if (!StartsWithIgnoreCase(e.key, "Dummy") || e.key.size() != 9 || !AllHex(e.key.substr(5))) continue;
        const auto type = static_cast<uint16_t>(HexValue(e.key.substr(5)));
        Result<bool> used = keys.Flag(e.key);
        if (!used) return used.error();
        if (*used) context.description.dummy_types.insert(type);
    }
    return {};
}

Error ReadComments(Context& context) {
    const IniSection* section = context.ini.Find("Comments");
    if (!section) return {};
    const Keys keys(*section);
    Result<uint64_t> lines = keys.Number("Lines", 0xFFFF, 0);
    if (!lines) return lines.error();
    for (uint64_t n = 1; n <= *lines; ++n) {
        const IniEntry* e = keys.Get("Line" + std::to_string(n));
        if (!e) {
            context.Warn(section->line,
                         "[Comments] has Lines=" + std::to_string(*lines) + " but no Line" + std::to_string(n));
            continue;
        }
        context.description.comments.push_back(e->value);
    }
    return {};
}

// An object list: SupportedObjects=N and the entries 1..N, each an index the
// file describes.
Error ReadList(Context& context, const char* name, std::map<uint16_t, int>& listed) {
    const IniSection* section = context.ini.Find(name);
    if (!section) {
        if (std::string_view(name) == "MandatoryObjects")
            return Error::New("the file has no [MandatoryObjects] section");
        return {};
    }
    const Keys keys(*section);
    if (!keys.Get("SupportedObjects")) return keys.Missing("SupportedObjects");
    Result<uint64_t> count = keys.Number("SupportedObjects", 0xFFFF, 0);
    if (!count) return count.error();
    for (const IniEntry& e : section->entries) {
        if (EqualsIgnoreCase(e.key, "SupportedObjects")) continue;
        Result<uint64_t> n = ParseNumber(e.key, 0xFFFF);
        if (!n) {
            context.Warn(e.line,
                         "[" + std::string(name) + "] " + Shown(e.key) + " is not an entry number: passed over");
        } else if (*n == 0 || *n > *count) {
            context.Warn(e.line, "[" + std::string(name) + "] " + Shown(e.key) + "=" + Shown(e.value) +
                                     " is beyond SupportedObjects=" + std::to_string(*count) + ": passed over");
        }
    }
    for (uint64_t n = 1; n <= *count; ++n) {
        const std::string key = std::to_string(n);
        const IniEntry* e = keys.Get(key);
        if (!e) return keys.Fault("has SupportedObjects=" + std::to_string(*count) + " but no entry " + key);
        Result<uint64_t> index = ParseNumber(e->value, 0xFFFF);
        if (!index) return keys.Fault(*e, key, index.error());
        const auto i = static_cast<uint16_t>(*index);
        if (!context.description.FindObject(i))
            return keys.Fault(*e, key, "no section [" + IndexText(i).substr(2) + "] describes " + IndexText(i));
        if (!listed.emplace(i, e->line).second)
            context.Warn(e->line, "[" + std::string(name) + "] lists " + IndexText(i) + " again");
    }
    return {};
}

Error ReadLists(Context& context) {
    std::map<uint16_t, int> listed;
    for (const char* name : {"MandatoryObjects", "OptionalObjects", "ManufacturerObjects"})
        if (Error err = ReadList(context, name, listed)) return err;
    for (const Object& object : context.description.Objects())
        if (!listed.count(object.index))
            context.Warn(object.line, "[" + IndexText(object.index).substr(2) + "] is in no object list");
    return {};
}

}  // namespace

}  // namespace reader

Result<Description> ReadText(std::string_view text, const ReadLimits& limits) {
    if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    // Within the bound, a file that is not UTF-8 is taken for Windows-1252;
    // the bound is on the file, not on its converted text.
    std::string converted;
    IniLimits ini_limits = limits.ini;
    const bool utf8 = IsUtf8(text);
    if (!utf8 && text.size() <= ini_limits.max_bytes) {
        converted = Windows1252ToUtf8(text);
        text = converted;
        ini_limits.max_bytes = std::max(ini_limits.max_bytes, text.size());
    }
    Result<IniFile> ini = ParseIni(text, ini_limits);
    if (!ini) return ini.error();
    reader::Context context{*ini, limits, {}, {}, 0, {}};
    if (!utf8) context.Warn(0, "the file is not UTF-8: read as Windows-1252");
    for (Error (*step)(reader::Context&) :
         {reader::ClassifySections, reader::ReadFileInfo, reader::ReadDeviceInfo, reader::ReadCommissioning,
          reader::ReadDummyUsage, reader::ReadComments, reader::ReadObjects, reader::ReadLists})
        if (Error err = step(context)) return err;
    return std::move(context.description);
}

Result<Description> ReadFile(const std::string& path, const ReadLimits& limits) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return Error::New(path + ": " + std::strerror(errno));
    std::string text;
    char buffer[65536];
    bool too_large = false;
    size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) {
        if (text.size() + got > limits.ini.max_bytes) {
            too_large = true;
            break;
        }
        text.append(buffer, got);
    }
    const bool failed = std::ferror(file) != 0;
    std::fclose(file);
    if (too_large) return Error::New(path + ": the file is larger than " + SizeText(limits.ini.max_bytes));
    if (failed) return Error::New(path + ": the file could not be read");
    Result<Description> description = ReadText(text, limits);
    if (!description) return Error::WrapPrefix(path + ": ", description.error());
    return description;
}

}  // namespace tarvel::eds

#include "eds/writer.h"

#include <algorithm>
#include <cstdio>

#include "base/utf8.h"
#include "eds/text.h"

namespace tarvel::eds {

namespace {

std::string Hex(uint32_t value, int digits) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%0*X", digits, value);
    return text;
}

class Writer {
public:
    explicit Writer(bool dcf) : dcf_(dcf) {}

    Error Write(const Description& d) {
        Section("FileInfo");
        bool has_version = false;
        for (const auto& [key, value] : d.file_info.keys) {
            if (Error err = Key(key, value, "[FileInfo] " + key)) return err;
            has_version |= EqualsIgnoreCase(key, "EDSVersion");
        }
        if (!has_version) Line("EDSVersion=4.0");
        if (Error err = WriteDeviceInfo(d.device_info)) return err;
        if (dcf_ && d.commissioning)
            if (Error err = WriteCommissioning(*d.commissioning)) return err;
        Section("DummyUsage");
        std::set<uint16_t> dummies = d.dummy_types;
        for (uint16_t t = 1; t <= 7; ++t) dummies.insert(t);
        for (uint16_t t : dummies) Line("Dummy" + Hex(t, 4).substr(2) + "=" + (d.dummy_types.count(t) ? "1" : "0"));
        Section("Comments");
        Line("Lines=" + std::to_string(d.comments.size()));
        for (size_t i = 0; i < d.comments.size(); ++i)
            if (Error err = Key("Line" + std::to_string(i + 1), d.comments[i], "[Comments] line")) return err;
        return WriteLists(d);
    }

    std::string Text() && { return std::move(out_); }

private:
    void Line(const std::string& line) { out_ += line + "\r\n"; }
    void Section(const std::string& name) {
        if (!out_.empty()) out_ += "\r\n";
        Line("[" + name + "]");
    }
    Error Key(const std::string& key, const std::string& value, const std::string& what) {
        const std::string why = WhyNotWritable(value);
        if (!why.empty()) return Error::New(what + ": " + why);
        Line(key + "=" + value);
        return {};
    }

    Error WriteDeviceInfo(const DeviceInfo& info) {
        Section("DeviceInfo");
        if (Error err = Key("VendorName", info.vendor_name, "[DeviceInfo] VendorName")) return err;
        if (info.vendor_number) Line("VendorNumber=" + Hex(*info.vendor_number, 8));
        if (Error err = Key("ProductName", info.product_name, "[DeviceInfo] ProductName")) return err;
        if (info.product_number) Line("ProductNumber=" + Hex(*info.product_number, 8));
        if (info.revision_number) Line("RevisionNumber=" + Hex(*info.revision_number, 8));
        if (!info.order_code.empty())
            if (Error err = Key("OrderCode", info.order_code, "[DeviceInfo] OrderCode")) return err;
        std::set<unsigned> rates = info.baud_rates_kbit;
        for (unsigned r : {10u, 20u, 50u, 125u, 250u, 500u, 800u, 1000u}) rates.insert(r);
        for (unsigned r : rates)
            Line("BaudRate_" + std::to_string(r) + "=" + (info.baud_rates_kbit.count(r) ? "1" : "0"));
        auto flag = [&](const char* key, bool on) { Line(std::string(key) + "=" + (on ? "1" : "0")); };
        flag("SimpleBootUpMaster", info.simple_boot_up_master);
        flag("SimpleBootUpSlave", info.simple_boot_up_slave);
        Line("Granularity=" + std::to_string(info.granularity));
        flag("DynamicChannelsSupported", info.dynamic_channels_supported);
        flag("CompactPDO", info.compact_pdo);
        flag("GroupMessaging", info.group_messaging);
        Line("NrOfRXPDO=" + std::to_string(info.nr_of_rx_pdo));
        Line("NrOfTXPDO=" + std::to_string(info.nr_of_tx_pdo));
        flag("LSS_Supported", info.lss_supported);
        return {};
    }

    Error WriteCommissioning(const Commissioning& c) {
        Section("DeviceComissioning");
        if (c.node_id) Line("NodeID=" + Hex(*c.node_id, 2));
        if (!c.node_name.empty())
            if (Error err = Key("NodeName", c.node_name, "[DeviceComissioning] NodeName")) return err;
        if (c.baud_rate_kbit) Line("Baudrate=" + std::to_string(*c.baud_rate_kbit));
        if (c.net_number) Line("NetNumber=" + std::to_string(*c.net_number));
        if (!c.network_name.empty())
            if (Error err = Key("NetworkName", c.network_name, "[DeviceComissioning] NetworkName")) return err;
        if (c.lss_serial_number) Line("LSS_SerialNumber=" + Hex(*c.lss_serial_number, 8));
        return {};
    }

    Error WriteLists(const Description& d) {
        std::vector<const Object*> mandatory, optional, manufacturer;
        for (const Object& o : d.Objects()) {
            if (o.index == 0x1000 || o.index == 0x1001 || o.index == 0x1018) mandatory.push_back(&o);
            else if (o.index >= 0x2000 && o.index < 0x6000) manufacturer.push_back(&o);
            else optional.push_back(&o);
        }
        for (auto [name, list] : {std::pair{"MandatoryObjects", &mandatory},
                                  {"OptionalObjects", &optional},
                                  {"ManufacturerObjects", &manufacturer}}) {
            std::sort(list->begin(), list->end(), [](const Object* a, const Object* b) { return a->index < b->index; });
            Section(name);
            Line("SupportedObjects=" + std::to_string(list->size()));
            for (size_t i = 0; i < list->size(); ++i) Line(std::to_string(i + 1) + "=" + Hex((*list)[i]->index, 4));
            for (const Object* o : *list)
                if (Error err = WriteObject(*o)) return err;
        }
        return {};
    }

    Error WriteObject(const Object& o) {
        const std::string section = Hex(o.index, 4).substr(2);
        const bool one_value = o.object_type == ObjectType::Var || o.object_type == ObjectType::Domain ||
                               o.object_type == ObjectType::DefType;
        Section(section);
        if (Error err = Key("ParameterName", o.name, IndexText(o.index) + " ParameterName")) return err;
        Line("ObjectType=" + Hex(static_cast<uint32_t>(o.object_type), 1));
        if (one_value) return WriteFields(o, o.subs[0]);
        Line("SubNumber=" + Hex(static_cast<uint32_t>(o.subs.size()), 1));
        for (const SubObject& s : o.subs) {
            char name[16];
            std::snprintf(name, sizeof name, "%ssub%X", section.c_str(), s.sub);
            Section(name);
            if (Error err = Key("ParameterName", s.name, AddressText(o.index, s.sub) + " ParameterName")) return err;
            Line("ObjectType=" + Hex(static_cast<uint32_t>(s.object_type), 1));
            if (Error err = WriteFields(o, s)) return err;
        }
        return {};
    }

    Error WriteFields(const Object& o, const SubObject& s) {
        const std::string where = AddressText(o.index, s.sub);
        Line("DataType=" + Hex(s.type.code, 4));
        Line("AccessType=" + std::string(AccessName(s.access)));
        for (auto [key, value] : {std::pair{"DefaultValue", &s.default_value},
                                  {"ParameterValue", &s.parameter_value},
                                  {"LowLimit", &s.low_limit},
                                  {"HighLimit", &s.high_limit}}) {
            if (!*value || (!dcf_ && value == &s.parameter_value)) continue;
            if (Error err = Key(key, (*value)->text, where + " " + key)) return err;
        }
        Line(std::string("PDOMapping=") + (s.pdo_mapping ? "1" : "0"));
        return {};
    }

    bool dcf_;
    std::string out_;
};

Result<std::string> WriteDescription(const Description& description, bool dcf) {
    Writer writer(dcf);
    if (Error err = writer.Write(description)) return err;
    return std::move(writer).Text();
}

}  // namespace

std::string WhyNotWritable(std::string_view text) {
    if (text != Trim(text)) return "a text with blanks at its start or end would lose them";
    for (size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x20 || c == 0x7F) return "a text with a line break or another control character cannot be written";
        if (c == ';' && i > 0 && (text[i - 1] == ' ' || text[i - 1] == '\t'))
            return "a text with ';' after a blank would be cut there as a comment";
        uint32_t cp;
        const size_t n = DecodeUtf8(text, i, cp);
        if (n == 0) return "the text is not UTF-8";
        i += n;
    }
    return {};
}

Result<std::string> WriteEds(const Description& description) { return WriteDescription(description, false); }
Result<std::string> WriteDcf(const Description& description) { return WriteDescription(description, true); }

}  // namespace tarvel::eds

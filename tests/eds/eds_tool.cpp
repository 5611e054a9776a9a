// The description library from the command line, for the tests that hold
// it against python-canopen (peer_test.py):
//   eds_tool dump FILE [NODE]      one JSON line for the device, one per entry;
//                                  $NODEID values for NODE (default: the DCF's NodeID)
//   eds_tool write-eds IN OUT      IN read and written as an EDS
//   eds_tool write-dcf IN OUT      IN read, every readable entry given a
//                                  ParameterValue of its type, written as a DCF
//   eds_tool example OUT           a description made by the program, as an EDS
// Exit status 0, or 1 with the error on standard error.
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

#include "api/envelope.h"
#include "eds/reader.h"
#include "eds/text.h"
#include "eds/writer.h"

using namespace tarvel;
using namespace tarvel::eds;

namespace {

std::string Json(std::string_view text) {
    std::string out;
    api::AppendJsonString(out, text);
    return out;
}

std::string HexBytes(const std::string& bytes) {
    std::string out;
    char two[3];
    for (unsigned char c : bytes) {
        std::snprintf(two, sizeof two, "%02x", c);
        out += two;
    }
    return out;
}

// A value as JSON: an integer or real number, {"bytes": hex} for bytes,
// {"node_relative": n} for a $NODEID value without a node-ID, null for one
// kept as text only.
std::string ValueJson(const DataType& type, const std::optional<Value>& value, std::optional<uint8_t> node) {
    if (!value) return "null";
    const Value v = node ? AtNode(*value, *node) : *value;
    switch (v.form) {
        case ValueForm::None: return "null";
        case ValueForm::Integer: {
            const std::string n = type.kind == Kind::Signed ? std::to_string(v.Signed()) : std::to_string(v.Unsigned());
            return v.node_relative ? "{\"node_relative\":" + n + "}" : n;
        }
        case ValueForm::Real: {
            char text[64];
            std::snprintf(text, sizeof text, "%.17g", v.real);
            return text;
        }
        case ValueForm::Bytes: return "{\"bytes\":\"" + HexBytes(v.bytes) + "\"}";
    }
    return "null";
}

std::string OptionalNumber(const std::optional<uint32_t>& n) { return n ? std::to_string(*n) : "null"; }

int Dump(const Description& d, std::optional<uint8_t> node) {
    if (!node && d.commissioning) node = d.commissioning->node_id;
    const DeviceInfo& info = d.device_info;
    std::string rates, dummies;
    for (unsigned r : info.baud_rates_kbit) rates += (rates.empty() ? "" : ",") + std::to_string(r);
    for (uint16_t t : d.dummy_types) dummies += (dummies.empty() ? "" : ",") + std::to_string(t);
    std::cout << "{\"device\":{\"vendor_name\":" << Json(info.vendor_name)
              << ",\"vendor_number\":" << OptionalNumber(info.vendor_number)
              << ",\"product_name\":" << Json(info.product_name)
              << ",\"product_number\":" << OptionalNumber(info.product_number)
              << ",\"revision_number\":" << OptionalNumber(info.revision_number) << ",\"baud_rates_kbit\":[" << rates
              << "],\"nr_of_rx_pdo\":" << info.nr_of_rx_pdo << ",\"nr_of_tx_pdo\":" << info.nr_of_tx_pdo
              << ",\"node_id\":"
              << (d.commissioning && d.commissioning->node_id ? std::to_string(*d.commissioning->node_id) : "null")
              << ",\"dummy_types\":[" << dummies << "]}}\n";
    for (const Entry& e : d.Entries()) {
        const SubObject& s = *e.sub;
        std::cout << "{\"entry\":{\"index\":" << e.Index() << ",\"sub\":" << unsigned{s.sub}
                  << ",\"object_name\":" << Json(e.object->name) << ",\"name\":" << Json(s.name)
                  << ",\"object_type\":" << static_cast<unsigned>(e.object->object_type)
                  << ",\"sub_object_type\":" << static_cast<unsigned>(s.object_type)
                  << ",\"compact\":" << (e.object->compact_sub_objects ? "true" : "false")
                  << ",\"data_type\":" << s.type.code
                  << ",\"opaque\":" << (s.type.kind == Kind::Opaque ? "true" : "false")
                  << ",\"integer\":" << (s.type.IsInteger() ? "true" : "false")
                  << ",\"access\":" << Json(AccessName(s.access)) << ",\"pdo\":" << (s.pdo_mapping ? "true" : "false")
                  << ",\"default\":" << ValueJson(s.type, s.default_value, node)
                  << ",\"default_text\":" << (s.default_value ? Json(s.default_value->text) : "null")
                  << ",\"value\":" << ValueJson(s.type, s.parameter_value, node)
                  << ",\"min\":" << ValueJson(s.type, s.low_limit, node)
                  << ",\"max\":" << ValueJson(s.type, s.high_limit, node) << "}}\n";
    }
    return 0;
}

// A value of the entry's type within its limits, different for each entry
// where the type allows: what a backup of a drive might find.
std::optional<Value> SomeValue(const Entry& e) {
    const SubObject& s = *e.sub;
    // Within the limits, with the text the program gives the value (not the limit's own).
    const auto clamp = [&](Value v) {
        if (s.low_limit && !s.low_limit->node_relative && CompareValues(s.type, v, *s.low_limit) < 0) v = *s.low_limit;
        if (s.high_limit && !s.high_limit->node_relative && CompareValues(s.type, v, *s.high_limit) > 0)
            v = *s.high_limit;
        if (v.form == ValueForm::Real) return *RealValue(s.type, v.real);
        return *IntegerValue(s.type, v.Signed());
    };
    switch (s.type.kind) {
        case Kind::Boolean: return clamp(*IntegerValue(s.type, 1));
        case Kind::Signed: return clamp(*IntegerValue(s.type, -int64_t{s.sub} - 3));
        case Kind::Unsigned:
        case Kind::Time: return clamp(*IntegerValue(s.type, (e.Index() & 0x7F) + s.sub));
        case Kind::Real: return clamp(*RealValue(s.type, 1.5));
        case Kind::VisibleString: return *BytesValue(s.type, "value of " + AddressText(e.Index(), s.sub));
        case Kind::UnicodeString: return *BytesValue(s.type, "Wert \xE2\x9C\x93 " + AddressText(e.Index(), s.sub));
        case Kind::OctetString:
        case Kind::Domain:
            return *BytesValue(s.type, std::string{'\x01', static_cast<char>(e.Index()), static_cast<char>(s.sub)});
        case Kind::Opaque: return std::nullopt;
    }
    return std::nullopt;
}

int Fail(const Error& err) {
    std::cerr << err.Message() << "\n";
    return 1;
}

int Save(const Result<std::string>& text, const char* path) {
    if (!text) return Fail(text.error());
    std::FILE* f = std::fopen(path, "wb");
    if (!f || std::fwrite(text->data(), 1, text->size(), f) != text->size() || std::fclose(f) != 0) {
        std::cerr << path << ": cannot write\n";
        return 1;
    }
    return 0;
}

// What the drive simulator will do: a description made from its own table.
Description Example() {
    Description d;
    d.file_info.Set("FileName", "example.eds");
    d.file_info.Set("Description", "made by the program");
    d.device_info.vendor_name = "Tarvel";
    d.device_info.vendor_number = 0x00ABCDEF;
    d.device_info.product_name = "Example drive";
    d.device_info.product_number = 0x402;
    d.device_info.revision_number = 0x00010002;
    d.device_info.baud_rates_kbit = {125, 250, 500, 1000};
    d.comments = {"a description made by the program"};
    DataType u8, u16, u32, i8, i32, text, real, octets;
    StandardDataType(types::kUnsigned8, u8);
    StandardDataType(types::kUnsigned16, u16);
    StandardDataType(types::kUnsigned32, u32);
    StandardDataType(types::kInteger8, i8);
    StandardDataType(types::kInteger32, i32);
    StandardDataType(types::kVisibleString, text);
    StandardDataType(types::kReal32, real);
    StandardDataType(types::kOctetString, octets);
    const auto var = [](uint8_t sub, std::string name, DataType type, Access access, std::optional<Value> dflt) {
        SubObject s;
        s.sub = sub;
        s.name = std::move(name);
        s.type = type;
        s.access = access;
        s.default_value = std::move(dflt);
        return s;
    };
    const auto add = [&](uint16_t index, std::string name, ObjectType type, std::vector<SubObject> subs) {
        Object o;
        o.index = index;
        o.name = std::move(name);
        o.object_type = type;
        o.subs = std::move(subs);
        if (type == ObjectType::Var) o.subs[0].name = o.name;
        if (Error err = d.AddObject(std::move(o))) {
            std::cerr << err.Message() << "\n";
            std::exit(1);
        }
    };
    add(0x1000, "Device type", ObjectType::Var, {var(0, "", u32, Access::ReadOnly, *IntegerValue(u32, 0x00020192))});
    add(0x1001, "Error register", ObjectType::Var, {var(0, "", u8, Access::ReadOnly, *IntegerValue(u8, 0))});
    add(0x1008, "Manufacturer device name", ObjectType::Var,
        {var(0, "", text, Access::Const, *BytesValue(text, "Tarvel simulated servo drive"))});
    add(0x1018, "Identity object", ObjectType::Record,
        {var(0, "Highest sub-index supported", u8, Access::Const, *IntegerValue(u8, 2)),
         var(1, "Vendor-ID", u32, Access::ReadOnly, *IntegerValue(u32, 0x00ABCDEF)),
         var(2, "Product code", u32, Access::ReadOnly, *IntegerValue(u32, 0x402))});
    SubObject cob_id = var(1, "COB-ID", u32, Access::ReadWrite, *ParseValue(u32, "$NODEID+0x180"));
    add(0x1800, "TPDO communication parameter", ObjectType::Record,
        {var(0, "Highest sub-index supported", u8, Access::ReadOnly, *IntegerValue(u8, 1)), cob_id});
    add(0x2110, "Test values", ObjectType::Array,
        {var(0, "Highest sub-index supported", u8, Access::ReadOnly, *IntegerValue(u8, 2)),
         var(1, "Test I8", i8, Access::ReadWrite, *IntegerValue(i8, -5)),
         var(2, "Test octets", octets, Access::ReadWrite, *BytesValue(octets, std::string("\x00\xFF", 2)))});
    SubObject speed = var(0, "", real, Access::ReadWrite, *RealValue(real, 0.25));
    speed.low_limit = *RealValue(real, -10);
    speed.high_limit = *RealValue(real, 10);
    add(0x2200, "Speed factor", ObjectType::Var, {speed});
    add(0x6040, "Controlword", ObjectType::Var, {var(0, "", u16, Access::ReadWrite, *IntegerValue(u16, 0))});
    SubObject status = var(0, "", u16, Access::ReadOnly, std::nullopt);
    status.pdo_mapping = true;
    add(0x6041, "Statusword", ObjectType::Var, {status});
    add(0x607A, "Target position", ObjectType::Var, {var(0, "", i32, Access::ReadWrite, *IntegerValue(i32, -1000))});
    return d;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string command = argc > 1 ? argv[1] : "";
    if (command == "example" && argc == 3) return Save(WriteEds(Example()), argv[2]);
    if (argc < 3) {
        std::cerr << "usage: eds_tool dump FILE [NODE] | write-eds IN OUT | write-dcf IN OUT | example OUT\n";
        return 2;
    }
    Result<Description> d = ReadFile(argv[2]);
    if (!d) return Fail(d.error());
    for (const Warning& w : d->warnings) std::cerr << argv[2] << ": " << ToString(w) << "\n";
    if (command == "dump") {
        std::optional<uint8_t> node;
        if (argc > 3) node = static_cast<uint8_t>(std::atoi(argv[3]));
        return Dump(*d, node);
    }
    if (command == "write-eds" && argc == 4) return Save(WriteEds(*d), argv[3]);
    if (command == "write-dcf" && argc == 4) {
        if (!d->commissioning) d->commissioning = Commissioning{};
        d->commissioning->node_id = 5;
        d->commissioning->baud_rate_kbit = 500;
        for (const Entry& e : d->Entries()) {
            if (!e.sub->Readable()) continue;
            if (std::optional<Value> v = SomeValue(e))
                if (Error err = d->SetParameterValue(e.Index(), e.SubIndex(), *v)) return Fail(err);
        }
        return Save(WriteDcf(*d), argv[3]);
    }
    std::cerr << "unknown command " << command << "\n";
    return 2;
}

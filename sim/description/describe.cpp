#include "description/describe.h"

#include <cstdio>

#include "description/data_types.h"
#include "eds/text.h"
#include "eds/writer.h"
#include "objects.h"

namespace tarvel::sim::description {

namespace {

eds::Access EdsAccess(Access access) {
    switch (access) {
        case Access::ReadOnly: return eds::Access::ReadOnly;
        case Access::WriteOnly: return eds::Access::WriteOnly;
        case Access::ReadWrite: return eds::Access::ReadWrite;
    }
    return eds::Access::ReadOnly;
}

Result<std::optional<eds::Value>> Limit(Type type, const std::optional<int64_t>& bits) {
    if (!bits) return std::optional<eds::Value>{};
    Result<eds::Value> v = DescribedValue(type, *bits, {});
    if (!v) return v.error();
    return std::optional<eds::Value>{*v};
}

// The entry's power-on value; "$NODEID+k" where it is the node number plus k
// (with k written even when it is 0: some readers take $NODEID only with a
// number added).
Result<eds::Value> DefaultOf(const Entry& at_1, const Entry& at_2) {
    if (!IsBytes(at_1.type) && at_2.value == at_1.value + 1) {
        const int64_t beyond = at_1.value - 1;
        return eds::ParseValue(EdsType(at_1.type),
                               "$NODEID" + std::string(beyond < 0 ? "" : "+") + std::to_string(beyond));
    }
    return DescribedValue(at_1.type, at_1.value, at_1.text);
}

Result<eds::SubObject> SubObjectOf(uint32_t od, const Entry& at_1, const ObjectDictionary& at_node_2) {
    const Entry* at_2 = at_node_2.Find(od);
    if (!at_2 || at_2->type != at_1.type)
        return Error::New(eds::AddressText(IndexOf(od), SubOf(od)) + " is not the same object at node 2");
    eds::SubObject s;
    s.sub = SubOf(od);
    s.name = at_1.name;
    s.type = EdsType(at_1.type);
    s.access = EdsAccess(at_1.access);
    Result<eds::Value> value = DefaultOf(at_1, *at_2);
    if (!value) return Error::WrapPrefix(eds::AddressText(IndexOf(od), SubOf(od)) + ": ", value.error());
    s.default_value = *value;
    Result<std::optional<eds::Value>> low = Limit(at_1.type, at_1.low_limit);
    Result<std::optional<eds::Value>> high = Limit(at_1.type, at_1.high_limit);
    if (!low) return low.error();
    if (!high) return high.error();
    s.low_limit = *low;
    s.high_limit = *high;
    return s;
}

}  // namespace

Result<eds::Description> Describe(const ObjectDictionary& at_node_1, const ObjectDictionary& at_node_2) {
    eds::Description d;
    const auto& entries = at_node_1.Entries();
    for (auto it = entries.begin(); it != entries.end();) {
        const uint16_t index = IndexOf(it->first);
        eds::Object o;
        o.index = index;
        for (; it != entries.end() && IndexOf(it->first) == index; ++it) {
            Result<eds::SubObject> s = SubObjectOf(it->first, it->second, at_node_2);
            if (!s) return s.error();
            o.subs.push_back(*s);
        }
        const bool variable = o.subs.size() == 1 && o.subs[0].sub == 0;
        o.name = at_node_1.ObjectName(index);
        if (variable) {
            o.object_type = o.subs[0].type.code == eds::types::kDomain ? eds::ObjectType::Domain : eds::ObjectType::Var;
            o.subs[0].object_type = o.object_type;
        } else {
            o.object_type =
                at_node_1.KindOf(index) == ObjectKind::Array ? eds::ObjectType::Array : eds::ObjectType::Record;
        }
        if (Error e = d.AddObject(std::move(o)); e) return Error::WrapPrefix(eds::IndexText(index) + ": ", e);
    }
    return d;
}

Result<eds::Description> BuiltInDescription() {
    const ObjectDictionary one = PowerOnDictionary(1);
    Result<eds::Description> d = Describe(one, PowerOnDictionary(2));
    if (!d) return d;
    using namespace objects;
    const std::string product = one.Text(kDeviceName).value_or("");
    d->file_info.Set("FileName", kBuiltInFileName);
    d->file_info.Set("FileVersion", "1");
    d->file_info.Set("FileRevision", "0");
    d->file_info.Set("EDSVersion", "4.0");
    d->file_info.Set("Description", product + ": the objects of tarvel-drive-sim");
    d->file_info.Set("CreatedBy", "tarvel-drive-sim --write-eds");
    eds::DeviceInfo& info = d->device_info;
    info.vendor_name = "Tarvel";
    info.vendor_number = static_cast<uint32_t>(one.Int(kVendorId).value_or(0));
    info.product_name = product;
    info.product_number = static_cast<uint32_t>(one.Int(kProductCode).value_or(0));
    info.revision_number = static_cast<uint32_t>(one.Int(kRevisionNumber).value_or(0));
    info.baud_rates_kbit = {50, 125, 250, 500, 1000};  // what the host library's CAN links take
    info.simple_boot_up_slave = true;                  // boot-up, NMT and heartbeat on CAN
    return d;
}

Error WriteBuiltInEds(const std::string& path) {
    Result<eds::Description> d = BuiltInDescription();
    if (!d) return d.error();
    Result<std::string> text = eds::WriteEds(*d);
    if (!text) return text.error();
    std::FILE* f = std::fopen(path.c_str(), "wb");
    bool written = f && std::fwrite(text->data(), 1, text->size(), f) == text->size();
    if (f && std::fclose(f) != 0) written = false;
    if (!written) return Error::New(path + ": cannot be written");
    return {};
}

}  // namespace tarvel::sim::description

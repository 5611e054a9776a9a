#include "description/from_description.h"

#include "description/data_types.h"
#include "eds/text.h"
#include "objects.h"

namespace tarvel::sim::description {

namespace {

Access SimAccess(eds::Access access) {
    if (!eds::IsReadable(access)) return Access::WriteOnly;
    return eds::IsWritable(access) ? Access::ReadWrite : Access::ReadOnly;  // const is read-only
}

std::string EntryText(uint32_t od, const std::string& name) {
    return eds::AddressText(IndexOf(od), SubOf(od)) + " " + name;
}

bool NodeRelative(const eds::SubObject& s) {
    for (const auto* v : {&s.default_value, &s.parameter_value, &s.low_limit, &s.high_limit})
        if (*v && (*v)->node_relative) return true;
    return false;
}

std::optional<int64_t> Limit(Type type, const std::optional<eds::Value>& limit, uint8_t node) {
    if (!limit || !EdsType(type).IsNumber()) return std::nullopt;
    if (limit->form != eds::ValueForm::Integer && limit->form != eds::ValueForm::Real) return std::nullopt;
    return HeldValue(type, eds::AtNode(*limit, node)).bits;
}

Entry EntryOf(const eds::SubObject& s, uint8_t node) {
    Entry e;
    e.type = SimType(s.type);
    e.access = SimAccess(s.access);
    e.name = s.name;
    const std::optional<eds::Value>& value = s.parameter_value ? s.parameter_value : s.default_value;
    if (value) {
        const Held held = HeldValue(e.type, eds::AtNode(*value, node));
        e.value = held.bits;
        e.text = held.bytes;
    }
    e.low_limit = Limit(e.type, s.low_limit, node);
    e.high_limit = Limit(e.type, s.high_limit, node);
    return e;
}

// Why the file's entry cannot stand for the simulation's own, or empty.
std::string Incompatibility(const Entry& file, const Entry& own, SimulatedUse use) {
    const std::string own_type = eds::DataTypeName(EdsType(own.type).code);
    if (file.type != own.type)
        return "the file gives it the type " + eds::DataTypeName(EdsType(file.type).code) +
               ", the simulated drive keeps it as " + own_type;
    if (use == SimulatedUse::Shown && !file.Readable())
        return "the file makes it write-only, but the simulated drive shows it to the host: it must be readable";
    if (use == SimulatedUse::Commanded && !file.Writable())
        return "the file makes it read-only, but the simulated drive acts on what the host writes: it must be "
               "writable";
    return "";
}

}  // namespace

Result<ObjectDictionary> DictionaryFromDescription(const eds::Description& description, uint8_t node) {
    ObjectDictionary out;
    for (const eds::Object& o : description.Objects()) {
        if (o.subs.size() > 1 || (!o.subs.empty() && o.subs[0].sub != 0))
            out.NameObject(o.index, o.name,
                           o.object_type == eds::ObjectType::Array ? ObjectKind::Array : ObjectKind::Record);
        for (const eds::SubObject& s : o.subs) {
            const uint32_t od = Od(o.index, s.sub);
            if ((node < eds::kMinNodeId || node > eds::kMaxNodeId) && NodeRelative(s))
                return Error::New(EntryText(od, s.name) + ": its $NODEID value needs a node-ID of 1 .. 127, and the " +
                                  "simulated drive is node " + std::to_string(node));
            out.Define(od, EntryOf(s, node));
        }
    }
    // The simulation's own objects: the file's where it has them, else the
    // built-in ones (a whole object where the file lacks its index).
    const ObjectDictionary built_in = PowerOnDictionary(node);
    for (const SimulatedObject& simulated : SimulatedObjects()) {
        const Entry& own = *built_in.Find(simulated.od);
        if (const Entry* file = out.Find(simulated.od)) {
            const std::string why = Incompatibility(*file, own, simulated.use);
            if (!why.empty()) return Error::New(EntryText(simulated.od, file->name) + ": " + why);
            continue;
        }
        const uint16_t index = IndexOf(simulated.od);
        if (out.HasIndex(index)) {
            out.Define(simulated.od, own);
            continue;
        }
        bool composite = false;
        for (const auto& [od, entry] : built_in.Entries()) {
            if (IndexOf(od) != index) continue;
            out.Define(od, entry);
            composite = composite || SubOf(od) != 0;
        }
        if (composite) out.NameObject(index, built_in.ObjectName(index), built_in.KindOf(index));
    }
    return out;
}

}  // namespace tarvel::sim::description

// A description in one text, for tests and the fuzz target to compare two
// descriptions (header only: its user links tarvel_eds).
#pragma once

#include <algorithm>
#include <string>
#include <vector>

#include "eds/description.h"
#include "eds/text.h"

namespace tarvel::eds::testing {

// Every entry in one line each, in address order: address, full name,
// object and data type, access, PDO mapping and the texts and numbers of its
// values. Two descriptions with the same summary hold the same objects.
inline std::string Summary(const Description& d) {
    std::vector<std::string> lines;
    const auto value = [](const char* key, const std::optional<Value>& v) {
        if (!v) return std::string();
        return std::string(" ") + key + "=" + v->text + "/" + std::to_string(static_cast<int>(v->form)) + "/" +
               std::to_string(v->bits) + (v->node_relative ? "+node" : "") + "/" + std::to_string(v->real) + "/" +
               v->bytes;
    };
    for (const Entry& e : d.Entries()) {
        const SubObject& s = *e.sub;
        lines.push_back(AddressText(e.Index(), e.SubIndex()) + " " + e.FullName() + " " +
                        std::string(ObjectTypeName(e.object->object_type)) + "/" +
                        std::string(ObjectTypeName(s.object_type)) + " " + DataTypeName(s.type.code) + " " +
                        std::string(AccessName(s.access)) + (s.pdo_mapping ? " pdo" : "") +
                        value("default", s.default_value) + value("value", s.parameter_value) +
                        value("low", s.low_limit) + value("high", s.high_limit) + "\n");
    }
    std::sort(lines.begin(), lines.end());
    std::string out;
    for (const std::string& line : lines) out += line;
    return out;
}

}  // namespace tarvel::eds::testing

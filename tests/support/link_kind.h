// The kinds of link the end-to-end suites run their cases over, and the
// name each has in the cases' names.
#pragma once

#include <string>

namespace tarvel::testing {

enum class LinkKind { Serial, Pcan, Cxcan, Ble };

inline std::string NameOf(LinkKind kind) {
    switch (kind) {
        case LinkKind::Serial: return "Serial";
        case LinkKind::Pcan: return "Pcan";
        case LinkKind::Cxcan: return "Cxcan";
        case LinkKind::Ble: return "Ble";
    }
    return "unknown";
}

}  // namespace tarvel::testing

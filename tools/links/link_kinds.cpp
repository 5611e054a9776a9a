// The option table of the link kinds, in the order --help lists them.
#include "links/link_kinds.h"

namespace tarvel::tool {

const std::vector<const LinkKind*>& LinkKinds() {
    static const std::vector<const LinkKind*> kinds = {
        &kSerialLink, &kPcanLink, &kCxcanLink, &kBleLink, &kSimLink,
    };
    return kinds;
}

}  // namespace tarvel::tool

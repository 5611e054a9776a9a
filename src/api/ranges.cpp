/*
 * Compares node numbers and packed object addresses with fixed inclusive bounds and reports a
 * misfit as an error value, leaving the number itself unchanged.
 */
#include "api/ranges.h"

#include "api/errors.h"

namespace tarvel::api {

namespace {

constexpr int64_t kMaxNodeByte = 0xFF;
constexpr int64_t kMinCanNode = 1;
constexpr int64_t kMaxCanNode = 127;
constexpr int64_t kMaxObjectAddress = 0xFFFFFF;

}  // namespace

Error CheckNode(NodeField field, int64_t node) {
    switch (field) {
        case NodeField::kNodeByte:
            if (node < 0 || node > kMaxNodeByte) return Errors().NodeByteOutOfRange;
            return {};
        case NodeField::kCanId:
            if (node < kMinCanNode || node > kMaxCanNode) return Errors().CanNodeOutOfRange;
            return {};
    }
    // Reached only if `field` holds none of the enumerators, as both cases return; such a field is
    // refused.
    return Errors().NodeByteOutOfRange;
}

Error CheckObjectAddress(int64_t od) {
    if (od < 0 || od > kMaxObjectAddress) return Errors().IndexOutOfRange;
    return {};
}

}  // namespace tarvel::api

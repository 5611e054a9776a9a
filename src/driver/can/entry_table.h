// One table of a vendor library's entry points, resolved by name in one walk.
//
// Each binding lists its entry points once (name, required or optional) in
// the order they are looked up. Resolve fills every slot or, when a required
// entry point is missing, none: a half-resolved table is never left behind.
#pragma once

#include <array>
#include <cstddef>
#include <functional>

namespace tarvel::driver::can {

struct EntryPoint {
    const char* name;
    bool required;
};

// Looks one entry point up by name; null when the library lacks it.
using SymbolLookup = std::function<void*(const char* name)>;

template <size_t N>
class EntryTable {
public:
    // False, with every slot empty, when a required entry point is missing.
    bool Resolve(const std::array<EntryPoint, N>& entries, const SymbolLookup& lookup) {
        std::array<void*, N> found{};
        for (size_t i = 0; i < N; ++i) {
            found[i] = lookup(entries[i].name);
            if (found[i] == nullptr && entries[i].required) return false;
        }
        slots_ = found;
        resolved_ = true;
        return true;
    }

    bool Resolved() const { return resolved_; }

    // The entry point in slot i as a function pointer of type Fn; null when absent.
    template <typename Fn>
    Fn Get(size_t i) const {
        return reinterpret_cast<Fn>(slots_[i]);
    }

private:
    std::array<void*, N> slots_{};
    bool resolved_ = false;
};

}  // namespace tarvel::driver::can

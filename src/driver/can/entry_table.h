// A vendor library's entry points, listed once and resolved by name in one walk.
//
// Each binding writes its entry points once, as an X-macro list in lookup
// order, one row per entry point:
//
//   X(result type, vendor name, method name, required, (parameters), (arguments))
//
// and expands that list with the TARVEL_ENTRY_* macros below into everything
// that is spelled per entry point: the table of names the loader walks, the
// slots, the typed function pointers, the virtual calls of the binding's view
// of the vendor API and their implementation over the resolved table. The
// loader's C-style wrappers (call_<vendor name>) come from the same list.
//
// Resolve fills every slot or, when a required entry point is missing, none:
// a half-resolved table is never left behind.
#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "base/error.h"
#include "platform/dynamic_library.h"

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
    // False, with every slot empty, when a required entry point is missing;
    // `missing` (when given) then names the first one.
    bool Resolve(const std::array<EntryPoint, N>& entries, const SymbolLookup& lookup, std::string* missing = nullptr) {
        std::array<void*, N> found{};
        for (size_t i = 0; i < N; ++i) {
            found[i] = lookup(entries[i].name);
            if (found[i] == nullptr && entries[i].required) {
                if (missing) *missing = entries[i].name;
                return false;
            }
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

// The process-wide entry points of one vendor library, behind the loader's
// lock. Resolved is a binding's resolved view (ResolvedBasic, ResolvedVci):
// default-constructible, with `bool Resolve(lookup, missing)` and `Resolved()`.
template <typename Resolved>
class ProcessEntries {
public:
    // The entry points every call_ wrapper goes through; none resolved until Bind succeeds.
    Resolved& entries() { return entries_; }

    // Binds the entry points to `library`, which then stays loaded until the
    // process ends. Empty when usable (also when a library is bound already);
    // otherwise why not, and the library is released.
    Error Bind(platform::DynamicLibrary library, const std::string& path) {
        std::lock_guard lock(mu_);
        if (entries_.Resolved()) return {};
        if (!library.loaded()) return Error::New(path + ": not loaded");
        std::string missing;
        if (!entries_.Resolve([&](const char* name) { return library.Symbol(name); }, &missing)) {
            return Error::New(path + " has no entry point " + missing);
        }
        // The entry points stay in use for the rest of the process.
        library.Release();
        return {};
    }

    // Bind in the C style of the loaders' init functions: 1 usable, 0 not
    // (`reason`, when given, says why).
    int Init(platform::DynamicLibrary library, const std::string& path, Error* reason) {
        Error err = Bind(std::move(library), path);
        if (reason) *reason = err;
        return err ? 0 : 1;
    }

    // The entries as a shared view for a binding; they outlive every binding.
    std::shared_ptr<Resolved> Shared() {
        return std::shared_ptr<Resolved>(&entries_, [](Resolved*) {});
    }

private:
    std::mutex mu_;
    Resolved entries_;
};

}  // namespace tarvel::driver::can

// Expansions of one row of an entry-point list.
// The table row the loader walks: {"CAN_Initialize", true},
#define TARVEL_ENTRY_ROW(ret, name, method, required, params, args) ::tarvel::driver::can::EntryPoint{#name, required},
// One for each row, to count the list: 0 LIST(TARVEL_ENTRY_ONE) is its length.
#define TARVEL_ENTRY_ONE(ret, name, method, required, params, args) +1
// The slot of the entry point in that table: kCAN_Initialize,
#define TARVEL_ENTRY_SLOT(ret, name, method, required, params, args) k##name,
// Its function pointer type: using CAN_Initialize_fn = TPCANStatus (*)(...);
#define TARVEL_ENTRY_FN_TYPE(ret, name, method, required, params, args) using name##_fn = ret(*) params;
// The binding's view of the call: virtual TPCANStatus Initialize(...) = 0;
#define TARVEL_ENTRY_PURE(ret, name, method, required, params, args) virtual ret method params = 0;
// The call over the resolved table, or kMissing (a member of the expanding
// class) when the library lacks the entry point.
#define TARVEL_ENTRY_OVERRIDE(ret, name, method, required, params, args) \
  ret method params override {                                           \
    auto fn = table_.template Get<name##_fn>(k##name);                   \
    return fn ? fn args : kMissing;                                      \
  }
// The loader's C-style wrapper: TPCANStatus call_CAN_Initialize(...);
#define TARVEL_ENTRY_CALL_DECL(ret, name, method, required, params, args) ret call_##name params;

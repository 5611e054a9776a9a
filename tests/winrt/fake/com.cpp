#include "winrt/fake/com.h"

#include <cstdio>
#include <utility>

#include "platform/win32/winrt/runtime.h"

namespace tarvel::testing::winrt_fake {

GUID ParseGuid(const char* text) {
    GUID g{};
    unsigned long d1 = 0;
    // The fields are read into wide temporaries because %4x and %2x store a whole unsigned, which
    // would overrun the narrower members of GUID. Text ending in "c000-000000000046" gives
    // Data4[0] = 0xc0 and Data4[7] = 0x46.
    unsigned d2 = 0, d3 = 0, b[8] = {};
    std::sscanf(text, "%8lx-%4x-%4x-%2x%2x-%2x%2x%2x%2x%2x%2x", &d1, &d2, &d3, &b[0], &b[1], &b[2], &b[3], &b[4], &b[5],
                &b[6], &b[7]);
    g.Data1 = d1;
    g.Data2 = static_cast<unsigned short>(d2);
    g.Data3 = static_cast<unsigned short>(d3);
    for (int i = 0; i < 8; ++i) g.Data4[i] = static_cast<unsigned char>(b[i]);
    return g;
}

std::string GuidText(const GUID& g) {
    // The text is 36 characters plus the terminator, in lower case like the iid constants, so the
    // two forms compare equal as strings.
    char text[40];
    std::snprintf(text, sizeof text, "%08lx-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x", g.Data1, g.Data2, g.Data3,
                  g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
    return text;
}

// ---- ledger ----

void Ledger::Violation(std::string what) {
    std::lock_guard lock(mu_);
    violations_.push_back(std::move(what));
}

std::vector<std::string> Ledger::Violations() {
    std::lock_guard lock(mu_);
    // Returns a copy, so the caller can walk it while other threads go on recording.
    return violations_;
}

void Ledger::ClearViolations() {
    std::lock_guard lock(mu_);
    violations_.clear();
}

std::string Ledger::LiveObjects() {
    std::lock_guard lock(mu_);
    std::map<std::string, int> counts;
    // Two live objects of class A and one of B give "A x2; B x1; ", and none gives an empty
    // string. Names were copied in by Track, so no object is dereferenced here.
    for (const auto& [object, name] : objects_) ++counts[name];
    std::string text;
    for (const auto& [name, count] : counts) text += name + " x" + std::to_string(count) + "; ";
    return text;
}

void Ledger::Track(FakeObject* object, bool alive) {
    std::lock_guard lock(mu_);
    if (alive) {
        objects_[object] = object->ClassName();
    } else {
        objects_.erase(object);
    }
}

Ledger& TheLedger() {
    static Ledger ledger;
    return ledger;
}

// ---- faults ----

void FaultTable::Set(FakeCall call, HRESULT hr, unsigned count) {
    std::lock_guard lock(mu_);
    faults_[call] = {hr, count};
}

void FaultTable::Clear() {
    std::lock_guard lock(mu_);
    faults_.clear();
}

HRESULT FaultTable::Take(FakeCall call) {
    std::lock_guard lock(mu_);
    auto it = faults_.find(call);
    if (it == faults_.end()) return S_OK;
    // Copied before the entry may be erased, since erasing invalidates the iterator.
    const HRESULT hr = it->second.first;
    // A count of 2 fails two calls: the first leaves 1, the second reaches 0 and erases the entry,
    // and the third gets S_OK. A count of 0 is tested first, so it is never decremented and the
    // fault lasts until Clear or another Set.
    if (it->second.second > 0 && --it->second.second == 0) faults_.erase(it);
    return hr;
}

FaultTable& Faults() {
    static FaultTable table;
    return table;
}

void AddressTypeTable::Set(uint64_t address, int32_t type) {
    std::lock_guard lock(mu_);
    types_[address] = type;
}

void AddressTypeTable::Clear() {
    std::lock_guard lock(mu_);
    types_.clear();
    asked_.clear();
}

std::optional<int32_t> AddressTypeTable::Of(uint64_t address) {
    std::lock_guard lock(mu_);
    auto it = types_.find(address);
    if (it == types_.end()) return std::nullopt;
    return it->second;
}

std::vector<int32_t> AddressTypeTable::Asked() {
    std::lock_guard lock(mu_);
    return asked_;
}

void AddressTypeTable::NoteAsked(int32_t type) {
    std::lock_guard lock(mu_);
    asked_.push_back(type);
}

AddressTypeTable& AddressTypes() {
    static AddressTypeTable table;
    return table;
}

// ---- objects ----

FakeObject::FakeObject(std::string class_name) : class_name_(std::move(class_name)) {
    weak_->object = this;
    ++TheLedger().live;
    ++TheLedger().created;
    TheLedger().Track(this, true);
}

FakeObject::~FakeObject() {
    TheLedger().Track(this, false);
    --TheLedger().live;
}

Face* FakeObject::Expose(const char* iid_text, const char* name, void* const* vtbl) {
    // Each face has its own allocation, so pointers handed out stay valid when the vector grows.
    // The face keeps the name and vtable pointers without copying, so both must outlive the
    // object.
    auto face = std::make_unique<Face>(Face{vtbl, this, name});
    Face* raw = face.get();
    faces_.emplace_back(ParseGuid(iid_text), std::move(face));
    return raw;
}

ULONG FakeObject::AddRef() {
    ++TheLedger().add_refs;
    return static_cast<ULONG>(++refs_);
}

ULONG FakeObject::Release() {
    ++TheLedger().releases;
    const long left = --refs_;
    if (left < 0) {
        ++TheLedger().over_releases;
        TheLedger().Violation("Release of " + class_name_ + " with no reference left");
        return 0;
    }
    if (left == 0) {
        {
            // The cell is emptied before the delete and under its mutex. Whoever holds that mutex
            // and still sees the object can call TryAddRef on it, because the delete cannot start
            // until the mutex is released.
            std::lock_guard lock(weak_->mu);
            weak_->object = nullptr;
        }
        delete this;
    }
    return static_cast<ULONG>(left);
}

bool FakeObject::TryAddRef() {
    long n = refs_.load();
    while (n > 0) {
        // A failed exchange reloads n, so the loop retries with the current count and stops once
        // it is zero. A plain increment could revive an object whose last Release is already under
        // way.
        if (refs_.compare_exchange_weak(n, n + 1)) {
            ++TheLedger().add_refs;
            return true;
        }
    }
    return false;
}

HRESULT FakeObject::Query(const GUID& iid, void** out) {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    Face* face = nullptr;
    // The parameter does not hide the namespace iid here, because a name before :: is looked up
    // only among namespaces and types.
    static const GUID kUnknown = ParseGuid(iid::kUnknown);
    static const GUID kInspectable = ParseGuid(iid::kInspectable);
    static const GUID kAgile = ParseGuid(iid::kAgileObject);
    if (IsEqualGUID(iid, kUnknown) || IsEqualGUID(iid, kInspectable) || IsEqualGUID(iid, kAgile)) {
        // All three identifiers yield the same face, which keeps COM's identity rule that IUnknown
        // is one pointer per object. At least one Expose must have run by then.
        face = Default();
    } else {
        for (auto& [id, f] : faces_) {
            if (IsEqualGUID(iid, id)) face = f.get();
        }
    }
    if (face == nullptr) return E_NOINTERFACE;
    AddRef();
    *out = face;
    return S_OK;
}

// ---- vtables ----

namespace {

HRESULT __stdcall QueryInterface(Face* self, const GUID* iid, void** out) { return self->owner->Query(*iid, out); }
ULONG __stdcall AddRef(Face* self) { return self->owner->AddRef(); }
ULONG __stdcall Release(Face* self) { return self->owner->Release(); }
HRESULT __stdcall GetIids(Face*, ULONG* count, GUID** iids) {
    *count = 0;
    *iids = nullptr;
    return S_OK;
}
HRESULT __stdcall GetRuntimeClassName(Face* self, HSTRING* name) {
    *name = NewHstring(self->owner->ClassName());
    return S_OK;
}
HRESULT __stdcall GetTrustLevel(Face*, int32_t* level) {
    *level = 0;  // BaseTrust
    return S_OK;
}

// A slot the fake does not implement: calling it means the backend called a
// method the flow does not need, or a wrong slot.
template <int N>
HRESULT __stdcall Unexpected(Face* self) {
    TheLedger().Violation(std::string("slot ") + std::to_string(N) + " of " + self->name + " called");
    return E_NOTIMPL;
}

template <int... N>
constexpr std::array<void*, sizeof...(N)> UnexpectedSlots(std::integer_sequence<int, N...>) {
    // Every slot gets its own instantiation, so the report can name the number of the slot that
    // was called.
    return {reinterpret_cast<void*>(&Unexpected<N>)...};
}
const auto kUnexpected = UnexpectedSlots(std::make_integer_sequence<int, 40>());

}  // namespace

// At most 40 slots can be copied from the table. An inspectable vtable needs at least 6, otherwise
// Set throws std::out_of_range through at().
Vtable::Vtable(const char* /*name*/, int slots, bool inspectable)
    : slots_(kUnexpected.begin(), kUnexpected.begin() + slots) {
    Set(0, &QueryInterface).Set(1, &AddRef).Set(2, &Release);
    if (inspectable) Set(3, &GetIids).Set(4, &GetRuntimeClassName).Set(5, &GetTrustLevel);
}

// ---- delegates ----

namespace {
using QueryFn = HRESULT(__stdcall*)(void*, const GUID*, void**);
using RefFn = ULONG(__stdcall*)(void*);
void* const* VtableOf(void* object) { return *static_cast<void* const* const*>(object); }

// The delegate answers IMarshal with the free-threaded marshaler it
// aggregates: the marshaler names that class for an in-process unmarshal,
// and asked for IUnknown it gives the delegate's own.
void CheckMarshaler(void* delegate, const char* what) {
    auto query = reinterpret_cast<QueryFn>(VtableOf(delegate)[0]);
    auto release = reinterpret_cast<RefFn>(VtableOf(delegate)[2]);
    const GUID marshal_iid = ParseGuid(iid::kMarshal);
    void* marshal = nullptr;
    if (FAILED(query(delegate, &marshal_iid, &marshal)) || marshal == nullptr) {
        TheLedger().Violation(std::string(what) + ": the delegate offers no IMarshal");
        return;
    }
    const GUID unknown_iid = ParseGuid(iid::kUnknown);
    void* identity = nullptr;
    void* own = nullptr;
    reinterpret_cast<QueryFn>(VtableOf(marshal)[0])(marshal, &unknown_iid, &identity);
    query(delegate, &unknown_iid, &own);
    if (identity == nullptr || identity != own) {
        TheLedger().Violation(std::string(what) + ": the delegate's IMarshal has another identity");
    }
    using UnmarshalClassFn = HRESULT(__stdcall*)(void*, const GUID*, void*, DWORD, void*, DWORD, GUID*);
    GUID cls{};
    const HRESULT hr = reinterpret_cast<UnmarshalClassFn>(VtableOf(marshal)[3])(marshal, &unknown_iid, delegate,
                                                                               MSHCTX_INPROC, nullptr,
                                                                               MSHLFLAGS_NORMAL, &cls);
    if (FAILED(hr) || !IsEqualGUID(cls, ParseGuid(iid::kFreeThreadedMarshalerClass))) {
        TheLedger().Violation(std::string(what) + ": the delegate's IMarshal is not the free-threaded marshaler (" +
                              GuidText(cls) + ")");
    }
    if (identity != nullptr) release(identity);
    if (own != nullptr) release(own);
    reinterpret_cast<RefFn>(VtableOf(marshal)[2])(marshal);
}

}  // namespace

std::shared_ptr<HeldDelegate> HeldDelegate::Take(void* delegate, const char* iid_text, const char* what) {
    if (delegate == nullptr) {
        TheLedger().Violation(std::string(what) + ": null delegate");
        return nullptr;
    }
    auto query = reinterpret_cast<QueryFn>(VtableOf(delegate)[0]);
    auto release = reinterpret_cast<RefFn>(VtableOf(delegate)[2]);
    const GUID wanted = ParseGuid(iid_text);
    void* answer = nullptr;
    if (FAILED(query(delegate, &wanted, &answer)) || answer == nullptr) {
        TheLedger().Violation(std::string(what) + ": the delegate does not answer " + iid_text);
        return nullptr;
    }
    release(answer);
    const GUID agile = ParseGuid(iid::kAgileObject);
    if (FAILED(query(delegate, &agile, &answer)) || answer == nullptr) {
        TheLedger().Violation(std::string(what) + ": the delegate is not agile");
    } else {
        release(answer);
    }
    CheckMarshaler(delegate, what);
    auto held = std::make_shared<HeldDelegate>();
    reinterpret_cast<RefFn>(VtableOf(delegate)[1])(delegate);
    ++TheLedger().delegate_refs;
    held->delegate_ = delegate;
    return held;
}

HeldDelegate::~HeldDelegate() {
    // A default-constructed holder owns no reference and has nothing to give back.
    if (delegate_ == nullptr) return;
    reinterpret_cast<RefFn>(VtableOf(delegate_)[2])(delegate_);
    --TheLedger().delegate_refs;
}

HRESULT HeldDelegate::InvokeStatus(void* operation, int32_t status) {
    ++TheLedger().delegates_invoked;
    using InvokeFn = HRESULT(__stdcall*)(void*, void*, int32_t);
    // Delegates derive from IUnknown directly, so Invoke follows the three IUnknown slots, at 3.
    // InvokeEvent uses the same slot with a different third argument, so the caller must choose
    // the one matching the delegate's type.
    return reinterpret_cast<InvokeFn>(VtableOf(delegate_)[3])(delegate_, operation, status);
}

HRESULT HeldDelegate::InvokeEvent(void* sender, void* args) {
    ++TheLedger().delegates_invoked;
    using InvokeFn = HRESULT(__stdcall*)(void*, void*, void*);
    return reinterpret_cast<InvokeFn>(VtableOf(delegate_)[3])(delegate_, sender, args);
}

HSTRING NewHstring(const std::string& text) {
    // Widens char by char without decoding, so the text should be plain ASCII.
    std::wstring wide(text.begin(), text.end());
    HSTRING out = nullptr;
    platform::winrt::Runtime()->WindowsCreateString(wide.c_str(), static_cast<UINT32>(wide.size()), &out);
    return out;
}

std::string HstringText(HSTRING text) {
    UINT32 length = 0;
    PCWSTR raw = platform::winrt::Runtime()->WindowsGetStringRawBuffer(text, &length);
    std::string out;
    // Goes by the reported length, since an HSTRING may contain embedded nulls; each unit is
    // narrowed to one char.
    for (UINT32 i = 0; i < length; ++i) out += static_cast<char>(raw[i]);
    return out;
}

}  // namespace tarvel::testing::winrt_fake

// The fake runtime classes. Each implements the slots the Bluetooth LE flow
// uses, checks the arguments the metadata fixes (cache mode, scanning mode,
// the delegates' identities) and forwards to the simulated stack; every
// other slot reports a violation when called.
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <optional>

#include "platform/win32/winrt/runtime.h"
#include "winrt/fake/fake_runtime.h"

namespace tarvel::testing::winrt_fake {

namespace ble = platform::ble;

namespace {

// The hex literals are too large for a signed 32-bit value, so each is cast to HRESULT. The result
// is negative, which is what FAILED tests for. An operation returns this one when GetResults or
// Close comes at a moment its state does not allow.
constexpr HRESULT kIllegalMethodCall = static_cast<HRESULT>(0x8000000E);
// Returned when a second completion handler is set on the same operation.
constexpr HRESULT kIllegalDelegateAssignment = static_cast<HRESULT>(0x80000018);
// Returned for a list index past the end and for a read of more bytes than the reader has left.
constexpr HRESULT kBounds = static_cast<HRESULT>(0x8000000B);

// Not owned. UseStack must set it before a watcher is created or a device or session is asked for,
// since those paths call straight through it.
platform::sim::SimPlatform* g_stack = nullptr;

// Copies field by field, so the two GUID types need not share a layout. The last eight bytes keep
// their order.
GUID FromSim(const ble::Guid& g) {
    GUID out{};
    out.Data1 = g.Data1;
    out.Data2 = g.Data2;
    out.Data3 = g.Data3;
    std::memcpy(out.Data4, g.Data4.data(), 8);
    return out;
}

// A COM interface pointer points at an object whose first word is the address of its function
// table. This reads that word and needs no knowledge of the class behind it, so index 0 is
// QueryInterface, 2 is Release, and so on for any implementation.
void* const* VtableOf(void* object) { return *static_cast<void* const* const*>(object); }

// ---- buffers, writer, reader ----

class FakeBuffer final : public FakeObject {
public:
    // The bytes are fixed here. No method resizes them later, so the pointer that Bytes gives out
    // stays valid for as long as the buffer lives.
    explicit FakeBuffer(std::vector<uint8_t> bytes)
        : FakeObject("Windows.Storage.Streams.Buffer"), bytes_(std::move(bytes)) {
        // The table is a function-local static: built with the first buffer, shared by the later
        // ones and alive until the program ends, so no object outlives its slots. Slots 0 to 2
        // belong to IUnknown and 3 to 5 to IInspectable, so a runtime interface's own methods
        // start at 6, and three methods make 9 slots.
        static const Vtable buffer = Vtable("IBuffer", 9, true).Set(6, &Capacity).Set(7, &Length).Set(8, &PutLength);
        // A classic COM interface without the IInspectable part, hence the false flag. Its single
        // method sits at slot 3, which gives 4 slots.
        static const Vtable access = Vtable("IBufferByteAccess", 4, false).Set(3, &Bytes);
        Expose(iid::kBuffer, "IBuffer", buffer.Slots());
        Expose(iid::kBufferByteAccess, "IBufferByteAccess", access.Slots());
    }

private:
    // Capacity equals Length: the buffer has no spare room beyond its contents.
    static HRESULT __stdcall Capacity(Face* self, UINT32* value) {
        *value = static_cast<UINT32>(Self<FakeBuffer>(self)->bytes_.size());
        return S_OK;
    }
    static HRESULT __stdcall Length(Face* self, UINT32* value) {
        *value = static_cast<UINT32>(Self<FakeBuffer>(self)->bytes_.size());
        return S_OK;
    }
    // The contents decide the length, so a caller that tries to set it is recorded by interface
    // name and gets E_NOTIMPL, with the bytes unchanged.
    static HRESULT __stdcall PutLength(Face* self, UINT32) {
        TheLedger().Violation(std::string("IBuffer.put_Length called on ") + self->name);
        return E_NOTIMPL;
    }
    // Hands out a pointer into the object's own storage, not a copy. The caller must hold a
    // reference to the buffer while using it and must stay within Length bytes.
    static HRESULT __stdcall Bytes(Face* self, BYTE** value) {
        *value = Self<FakeBuffer>(self)->bytes_.data();
        return S_OK;
    }

    std::vector<uint8_t> bytes_;
};

// The bytes of any IBuffer, read through its vtable (IBuffer.Length, IBufferByteAccess.Buffer).
std::optional<std::vector<uint8_t>> ReadBuffer(void* buffer, const char* what) {
    // An empty result means the argument was unusable and the violation is already recorded. Both
    // callers turn it into E_INVALIDARG. A buffer of zero length is different: it gives an empty
    // vector.
    if (buffer == nullptr) {
        TheLedger().Violation(std::string(what) + ": null buffer");
        return std::nullopt;
    }
    UINT32 length = 0;
    // Slot 7 is called without a query first, so the pointer passed in must already be an IBuffer
    // and not some other interface of the same object.
    reinterpret_cast<HRESULT(__stdcall*)(void*, UINT32*)>(VtableOf(buffer)[7])(buffer, &length);
    const GUID access_iid = ParseGuid(iid::kBufferByteAccess);
    void* access = nullptr;
    // QueryInterface, slot 0, adds a reference on success. That reference is dropped at the end of
    // the function, and on failure there is none to drop.
    if (FAILED(reinterpret_cast<HRESULT(__stdcall*)(void*, const GUID*, void**)>(VtableOf(buffer)[0])(
            buffer, &access_iid, &access))) {
        TheLedger().Violation(std::string(what) + ": the buffer has no IBufferByteAccess");
        return std::nullopt;
    }
    BYTE* bytes = nullptr;
    reinterpret_cast<HRESULT(__stdcall*)(void*, BYTE**)>(VtableOf(access)[3])(access, &bytes);
    // The bytes belong to the buffer, so they are copied while the reference is still held.
    // Callers may let go of the buffer afterwards.
    std::vector<uint8_t> out(bytes, bytes + length);
    // Slot 2 is Release and balances the successful QueryInterface above. An early return added
    // between the two would leak the buffer.
    reinterpret_cast<ULONG(__stdcall*)(void*)>(VtableOf(access)[2])(access);
    return out;
}

// Collects written bytes until DetachBuffer hands them over as one buffer.
class FakeDataWriter final : public FakeObject {
public:
    FakeDataWriter() : FakeObject("Windows.Storage.Streams.DataWriter") {
        static const Vtable writer = Vtable("IDataWriter", 33, true).Set(12, &WriteBytes).Set(31, &DetachBuffer);
        static const Vtable closable = Vtable("IClosable(DataWriter)", 7, true).Set(6, &Close);
        Expose(iid::kDataWriter, "IDataWriter", writer.Slots());
        Expose(iid::kClosable, "IClosable(DataWriter)", closable.Slots());
    }

private:
    // Appends, so a write of 2 bytes followed by one of 3 leaves 5 bytes in call order. The fault
    // check comes first: an injected failure leaves the stored bytes as they were.
    static HRESULT __stdcall WriteBytes(Face* self, UINT32 size, BYTE* bytes) {
        if (HRESULT hr = Faults().Take(FakeCall::WriteBytes)) return hr;
        auto& stored = Self<FakeDataWriter>(self)->bytes_;
        stored.insert(stored.end(), bytes, bytes + size);
        return S_OK;
    }
    // The stored bytes move into a new buffer whose reference goes to the caller. An injected
    // failure returns before that, so the writer still has its bytes.
    static HRESULT __stdcall DetachBuffer(Face* self, Face** buffer) {
        if (HRESULT hr = Faults().Take(FakeCall::DetachBuffer)) return hr;
        *buffer = NewFake<FakeBuffer>(std::move(Self<FakeDataWriter>(self)->bytes_));
        // Puts the writer into a known empty state whatever the move left behind, so later writes
        // start a fresh buffer.
        Self<FakeDataWriter>(self)->bytes_.clear();
        return S_OK;
    }
    // Closing has no effect on the stored bytes; the slot exists because the flow may close its
    // writer.
    static HRESULT __stdcall Close(Face*) { return S_OK; }

    std::vector<uint8_t> bytes_;
};

// Reads forward through a private copy of the bytes. There is no way back: a second look at the
// data takes a new reader.
class FakeDataReader final : public FakeObject {
public:
    explicit FakeDataReader(std::vector<uint8_t> bytes)
        : FakeObject("Windows.Storage.Streams.DataReader"), bytes_(std::move(bytes)) {
        static const Vtable reader = Vtable("IDataReader", 32, true).Set(6, &Unconsumed).Set(14, &ReadBytes);
        static const Vtable closable = Vtable("IClosable(DataReader)", 7, true).Set(6, &Close);
        Expose(iid::kDataReader, "IDataReader", reader.Slots());
        Expose(iid::kClosable, "IClosable(DataReader)", closable.Slots());
    }

private:
    // Gives what is left and not the total: with 20 bytes and 8 already read it reports 12. The
    // subtraction cannot wrap because at_ does not pass the size.
    static HRESULT __stdcall Unconsumed(Face* self, UINT32* value) {
        auto* me = Self<FakeDataReader>(self);
        *value = static_cast<UINT32>(me->bytes_.size() - me->at_);
        return S_OK;
    }
    static HRESULT __stdcall ReadBytes(Face* self, UINT32 size, BYTE* out) {
        if (HRESULT hr = Faults().Take(FakeCall::ReadBytes)) return hr;
        auto* me = Self<FakeDataReader>(self);
        // Compares with the remainder instead of adding size to at_, so a huge size cannot
        // overflow the sum. With 5 bytes left, 5 is accepted and 6 gives kBounds, with nothing
        // copied and the position unmoved.
        if (size > me->bytes_.size() - me->at_) return kBounds;
        std::memcpy(out, me->bytes_.data() + me->at_, size);
        me->at_ += size;
        return S_OK;
    }
    static HRESULT __stdcall Close(Face*) { return S_OK; }

    std::vector<uint8_t> bytes_;
    // Index of the next unread byte. ReadBytes moves it only after its bounds check, which keeps
    // it at or below the size of bytes_.
    size_t at_ = 0;
};

class FakeDataReaderStatics final : public FakeObject {
public:
    FakeDataReaderStatics() : FakeObject("Windows.Storage.Streams.DataReader statics") {
        static const Vtable statics = Vtable("IDataReaderStatics", 7, true).Set(6, &FromBuffer);
        Expose(iid::kDataReaderStatics, "IDataReaderStatics", statics.Slots());
    }

private:
    // The buffer may come from any implementation, since ReadBuffer goes through its vtable. The
    // reader gets its own copy and does not keep the buffer alive.
    static HRESULT __stdcall FromBuffer(Face*, void* buffer, Face** reader) {
        if (HRESULT hr = Faults().Take(FakeCall::FromBuffer)) return hr;
        std::optional<std::vector<uint8_t>> bytes = ReadBuffer(buffer, "DataReader.FromBuffer");
        if (!bytes) return E_INVALIDARG;
        *reader = NewFake<FakeDataReader>(std::move(*bytes));
        return S_OK;
    }
};

// A default-activatable class: IActivationFactory.ActivateInstance makes one.
template <typename T>
class FakeActivationFactory final : public FakeObject {
public:
    // T must be default constructible. The name only labels the factory in reports; which class it
    // makes depends on T alone.
    explicit FakeActivationFactory(std::string name) : FakeObject(name + " factory") {
        static const Vtable factory = Vtable("IActivationFactory", 7, true).Set(6, &ActivateInstance);
        Expose(iid::kActivationFactory, "IActivationFactory", factory.Slots());
    }

private:
    // This fault fails the creation of the instance, after the factory itself was obtained. The
    // fault in a ClassRow fails the earlier step. The writer and the watcher share this one, so a
    // test that sets it hits whichever is activated first.
    static HRESULT __stdcall ActivateInstance(Face*, Face** instance) {
        if (HRESULT hr = Faults().Take(FakeCall::ActivateInstance)) return hr;
        *instance = NewFake<T>();
        return S_OK;
    }
};

// ---- vectors ----

// A vector (IVector or IVectorView) of objects, each item handed out with a new reference.
class FakeObjectList final : public FakeObject {
public:
    // The references in items pass to the list, so the callers that fill the vector do not release
    // them.
    FakeObjectList(const char* iid_text, const char* name, bool full_vector, std::vector<Face*> items)
        : FakeObject(name), items_(std::move(items)) {
        // Both kinds have GetAt at slot 6 and Size at slot 7, so the same functions serve either
        // table. Only the length differs: a view has 4 methods of its own and so 10 slots, a full
        // vector has 12 and so 18.
        static const Vtable view = Vtable("IVectorView", 10, true).Set(6, &GetAt).Set(7, &Size);
        static const Vtable vector = Vtable("IVector", 18, true).Set(6, &GetAt).Set(7, &Size);
        Expose(iid_text, name, full_vector ? vector.Slots() : view.Slots());
    }
    // Drops the list's own references. An item that a caller took through GetAt lives on under
    // that caller's reference.
    ~FakeObjectList() override {
        for (Face* item : items_) item->owner->Release();
    }

private:
    static HRESULT __stdcall GetAt(Face* self, UINT32 index, Face** item) {
        auto* me = Self<FakeObjectList>(self);
        // The valid range is 0 to size minus 1, so an index equal to the size is refused, and so
        // is any index into an empty list.
        if (index >= me->items_.size()) return kBounds;
        // The caller gets a reference of its own. Without it the caller's Release would use up the
        // one held by the list, and the destructor would release an item that is already gone.
        me->items_[index]->owner->AddRef();
        *item = me->items_[index];
        return S_OK;
    }
    static HRESULT __stdcall Size(Face* self, UINT32* size) {
        *size = static_cast<UINT32>(Self<FakeObjectList>(self)->items_.size());
        return S_OK;
    }

    std::vector<Face*> items_;
};

// Splits its answers between two sources: Size comes from items_, while the values come from the
// advertisement itself. The contents of items_ are not handed out.
class FakeGuidVector final : public FakeObject {
public:
    FakeGuidVector(std::vector<GUID> items, std::shared_ptr<ble::Advertisement> source)
        : FakeObject("IVector<Guid>"), items_(std::move(items)), source_(std::move(source)) {
        static const Vtable vector = Vtable("IVector<GUID>", 18, true).Set(6, &GetAt).Set(7, &Size);
        Expose(iid::kGuidVector, "IVector<GUID>", vector.Slots());
    }

private:
    // There is no bounds check here. The index goes to the simulated advertisement as it is, and
    // an error from there becomes kSimulatedFailure and not kBounds.
    static HRESULT __stdcall GetAt(Face* self, UINT32 index, GUID* item) {
        auto* me = Self<FakeGuidVector>(self);
        // The simulated stack decides whether this read fails.
        Result<ble::Guid> guid = me->source_->ServiceUuidAt(index);
        if (!guid) return kSimulatedFailure;
        *item = FromSim(*guid);
        return S_OK;
    }
    // The count was taken when the vector was made, so a caller's loop has a fixed end even when
    // single reads fail.
    static HRESULT __stdcall Size(Face* self, UINT32* size) {
        *size = static_cast<UINT32>(Self<FakeGuidVector>(self)->items_.size());
        return S_OK;
    }

    std::vector<GUID> items_;
    // Shared, so the vector can still be read after the advertisement object it came from was
    // released.
    std::shared_ptr<ble::Advertisement> source_;
};

// ---- asynchronous operations ----

// An operation over one of the simulated stack's: it completes on the
// stack's thread, invokes a completion handler set later at once (inside
// put_Completed, as the system does), and gives its result out once completed.
class FakeOperationBase : public FakeObject {
public:
    // done_iid is stored as a bare pointer and read later in PutCompleted, so it must outlive the
    // operation. The identity constants passed in this code do.
    FakeOperationBase(const char* name, const char* op_iid, const char* done_iid)
        : FakeObject(name), done_iid_(done_iid) {
        // Slots 6 and 8 are where the caller sets its handler and fetches the result. Slot 7, the
        // getter for the handler, is left unset, so it counts as a misuse.
        static const Vtable op = Vtable("IAsyncOperation", 9, true).Set(6, &PutCompleted).Set(8, &GetResults);
        static const Vtable info = Vtable("IAsyncInfo", 11, true)
                                       .Set(6, &GetId)
                                       .Set(7, &GetStatus)
                                       .Set(8, &GetErrorCode)
                                       .Set(9, &Cancel)
                                       .Set(10, &Close);
        Expose(op_iid, name, op.Slots());
        Expose(iid::kAsyncInfo, "IAsyncInfo", info.Slots());
    }

    // An operation dropped while still running, with status_ at 0, is not reported. Once it has
    // ended, a missing Close is.
    ~FakeOperationBase() override {
        // The flow closes every operation it has finished with (IAsyncInfo.Close).
        if (status_ != 0 && !close_called_) TheLedger().Violation(ClassName() + " released without IAsyncInfo.Close");
    }

protected:
    // The simulated operation ended; `resolve` fetches its result and says whether it has one.
    void Finished(ble::AsyncStatus status, const std::function<bool()>& resolve) {
        int32_t ended = static_cast<int32_t>(status);
        if (status == ble::AsyncStatus::Completed && !resolve()) {
            ended = static_cast<int32_t>(ble::AsyncStatus::Error);
            error_code_ = kSimulatedFailure;
        } else if (status == ble::AsyncStatus::Error) {
            const HRESULT code = Faults().Take(FakeCall::AsyncErrorCode);
            error_code_ = code != S_OK ? code : kSimulatedFailure;
        }
        std::shared_ptr<HeldDelegate> handler;
        {
            std::lock_guard lock(mu_);
            status_ = ended;
            handler = std::move(handler_);
        }
        done_.notify_all();
        if (handler) handler->InvokeStatus(Default(), ended);
    }

public:
    bool WaitDone(std::chrono::milliseconds limit) {
        // The wait tests status_ before it sleeps, so an operation that has already ended returns
        // at once, and a spurious wake-up goes back to waiting. False means the limit passed with
        // the operation still running.
        std::unique_lock lock(mu_);
        return done_.wait_for(lock, limit, [this] { return status_ != 0; });
    }

protected:
    // Called from GetResults only in the completed state and without mu_, which the override locks
    // itself. What out points to depends on the result type: a 32-bit status or an interface
    // pointer.
    virtual HRESULT GiveResult(void* out) = 0;
    // Passes the request to the simulated operation. It does not change status_, which moves only
    // in Finished.
    virtual void CancelSim() = 0;

    // Guards the state and the handler, and the derived class stores its result under it too. It
    // is not recursive, so neither a handler nor GiveResult may be called while it is held.
    std::mutex mu_;
    std::condition_variable done_;

private:
    static HRESULT __stdcall PutCompleted(Face* self, void* handler) {
        if (HRESULT hr = Faults().Take(FakeCall::PutCompleted)) return hr;
        auto* me = Self<FakeOperationBase>(self);
        // The delegate is checked against the handler identity that belongs to this operation's
        // result type, so a handler meant for another operation is refused before any state
        // changes.
        std::shared_ptr<HeldDelegate> held = HeldDelegate::Take(handler, me->done_iid_, me->ClassName().c_str());
        if (!held) return E_INVALIDARG;
        int32_t status;
        {
            std::lock_guard lock(me->mu_);
            // Tests the flag and not handler_, because Finished empties handler_. A second handler
            // is therefore refused even after the first has run.
            if (me->handler_set_) return kIllegalDelegateAssignment;
            me->handler_set_ = true;
            // Decides who invokes the handler. At 0 it is stored and Finished will run it on the
            // completing thread. At any other value Finished has already passed, so it runs below
            // on the caller's thread, once the lock is gone.
            status = me->status_;
            if (status == 0) me->handler_ = held;
        }
        if (status != 0) held->InvokeStatus(self, status);  // already done: the system invokes it here
        return S_OK;
    }
    // An injected fault is returned before the state is looked at, so it can fail a call on an
    // operation that did complete.
    static HRESULT __stdcall GetResults(Face* self, void* out) {
        if (HRESULT hr = Faults().Take(FakeCall::GetResults)) return hr;
        auto* me = Self<FakeOperationBase>(self);
        {
            // The checks run in order: closed, failed, then anything but completed. Running (0)
            // and cancelled (2) both end as kIllegalMethodCall, but only a call after Close is
            // recorded as a violation. The block ends before GiveResult, which takes the same
            // lock.
            std::lock_guard lock(me->mu_);
            if (me->closed_) {
                TheLedger().Violation(me->ClassName() + ": GetResults after Close");
                return kIllegalMethodCall;
            }
            if (me->status_ == 3) return me->error_code_;
            if (me->status_ != 1) return kIllegalMethodCall;
        }
        return me->GiveResult(out);
    }
    // The same id for every operation, so it cannot be used to tell two of them apart.
    static HRESULT __stdcall GetId(Face*, UINT32* id) {
        *id = 1;
        return S_OK;
    }
    static HRESULT __stdcall GetStatus(Face* self, int32_t* status) {
        auto* me = Self<FakeOperationBase>(self);
        std::lock_guard lock(me->mu_);
        *status = me->status_;
        return S_OK;
    }
    // The stored code is given out only in state 3. A running, completed or cancelled operation
    // reads as S_OK, so callers need GetStatus to tell those apart.
    static HRESULT __stdcall GetErrorCode(Face* self, HRESULT* code) {
        auto* me = Self<FakeOperationBase>(self);
        std::lock_guard lock(me->mu_);
        *code = me->status_ == 3 ? me->error_code_ : S_OK;
        return S_OK;
    }
    // Succeeds whether or not the operation is still running. The lock is not taken, since a
    // completion delivered from inside the cancel would need it in Finished.
    static HRESULT __stdcall Cancel(Face* self) {
        Self<FakeOperationBase>(self)->CancelSim();
        return S_OK;
    }
    static HRESULT __stdcall Close(Face* self) {
        auto* me = Self<FakeOperationBase>(self);
        std::lock_guard lock(me->mu_);
        // Set before the state check, so a refused Close also counts for the destructor's test.
        // Only an accepted one sets closed_ and blocks later GetResults calls.
        me->close_called_ = true;
        if (me->status_ == 0) return kIllegalMethodCall;  // the system refuses to close a running operation
        me->closed_ = true;
        return S_OK;
    }

    const char* done_iid_;
    // The system's numbering: 0 started, 1 completed, 2 cancelled, 3 error. It leaves 0 once, in
    // Finished, and the other methods branch on these numbers.
    int32_t status_ = 0;
    HRESULT error_code_ = S_OK;
    bool handler_set_ = false;
    bool closed_ = false;
    bool close_called_ = false;
    // Set only while a handler waits for a running operation. Finished moves it out, so the
    // operation stops holding the caller's delegate once it has ended.
    std::shared_ptr<HeldDelegate> handler_;
};

// T: the simulated result; the fake hands out either an object (make gives a
// new reference, or null) or a 32-bit status.
template <typename T>
class FakeOperation final : public FakeOperationBase {
public:
    using Make = std::function<Face*(const T&)>;

    FakeOperation(const char* name, const char* op_iid, const char* done_iid, ble::AsyncOperationPtr<T> sim, Make make)
        : FakeOperationBase(name, op_iid, done_iid), sim_(std::move(sim)), make_(std::move(make)) {
        // The callback captures a bare this, so without the extra reference a caller that releases
        // the operation early would leave the callback with a dead object.
        AddRef();  // held by the simulated completion until it has run
        // Registered last, when all members have their values, because the completion may arrive
        // on the stack's thread before this constructor returns. Release follows Finished, so the
        // handler also runs on a live object.
        Error err = sim_->SetCompleted([this](ble::AsyncStatus status) {
            Finished(status, [this] { return Resolve(); });
            Release();
        });
        // A refused registration means the callback will not run, so the reference meant for it is
        // dropped here.
        if (err) Release();
    }
    // Drops the operation's own reference to its result. Those handed out by GetResults belong to
    // their callers.
    ~FakeOperation() override {
        if (object_ != nullptr) object_->owner->Release();
    }

private:
    // Runs inside Finished, before the new state is visible. Returning false is what turns the
    // operation into a failed one.
    bool Resolve() {
        tarvel::Result<T> result = sim_->GetResults();
        if (!result) return false;
        std::lock_guard lock(mu_);
        // A plain status is kept as a number and needs no object. make_ is left empty for such
        // operations and must not be called, which the compile-time branch ensures.
        if constexpr (std::is_same_v<T, ble::CommunicationStatus>) {
            status_value_ = *result;
        } else {
            // The object is made once here, not on each GetResults. It may be null when the
            // simulated result is an empty pointer, and the operation still counts as completed.
            object_ = make_(*result);
        }
        return true;
    }
    // Can be called more than once: each call gives the same object with one more reference. A
    // null result goes out as null with S_OK, so callers must check the pointer as well as the
    // code.
    HRESULT GiveResult(void* out) override {
        std::lock_guard lock(mu_);
        if constexpr (std::is_same_v<T, ble::CommunicationStatus>) {
            *static_cast<int32_t*>(out) = status_value_;
        } else {
            if (object_ != nullptr) object_->owner->AddRef();
            *static_cast<Face**>(out) = object_;
        }
        return S_OK;
    }
    void CancelSim() override { sim_->Cancel(); }

    ble::AsyncOperationPtr<T> sim_;
    Make make_;
    Face* object_ = nullptr;
    int32_t status_value_ = 0;
};

// Wraps a simulated operation that has already been started. The caller gets the only reference it
// has to release; the one for the pending completion is the operation's own business. Status
// operations leave make empty.
template <typename T>
Face* NewOperation(const char* name, const char* op_iid, const char* done_iid, ble::AsyncOperationPtr<T> sim,
                   typename FakeOperation<T>::Make make = nullptr) {
    Face* op = NewFake<FakeOperation<T>>(name, op_iid, done_iid, std::move(sim), std::move(make));
    // Here the fault table serves as a switch and not as a failure. When it is set, the operation
    // ends before the caller sees it, so the caller's put_Completed takes the path that invokes
    // the handler inside the call.
    if (Faults().Take(FakeCall::CompleteFirst) != S_OK) {
        // Blocks the calling thread, so the completion has to come from another one. After 5
        // seconds the violation is recorded and the operation is returned all the same, still
        // running.
        if (!Self<FakeOperationBase>(op)->WaitDone(std::chrono::seconds(5)))
            TheLedger().Violation("operation never completed");
    }
    return op;
}

// ---- GATT ----

class FakeValueChangedArgs final : public FakeObject {
public:
    // The value may hold an error. It is kept as it came, so the event still reaches the delegate
    // and the failure shows when the delegate asks for the value.
    explicit FakeValueChangedArgs(Result<std::vector<uint8_t>> value)
        : FakeObject("Windows.Devices.Bluetooth.GenericAttributeProfile.GattValueChangedEventArgs"),
          value_(std::move(value)) {
        static const Vtable args = Vtable("IGattValueChangedEventArgs", 8, true).Set(6, &Value);
        Expose(iid::kValueChangedEventArgs, "IGattValueChangedEventArgs", args.Slots());
    }

private:
    // Makes a new buffer with its own copy on every call, so a buffer kept by the delegate
    // outlives these arguments.
    static HRESULT __stdcall Value(Face* self, Face** buffer) {
        auto* me = Self<FakeValueChangedArgs>(self);
        if (!me->value_) return kSimulatedFailure;
        *buffer = NewFake<FakeBuffer>(*me->value_);
        return S_OK;
    }
    Result<std::vector<uint8_t>> value_;
};

class FakeReadResult final : public FakeObject {
public:
    // Keeps the simulated result and asks it on each call. Status and Value are separate
    // questions, so one can fail while the other succeeds.
    explicit FakeReadResult(std::shared_ptr<ble::GattReadResult> sim)
        : FakeObject("Windows.Devices.Bluetooth.GenericAttributeProfile.GattReadResult"), sim_(std::move(sim)) {
        static const Vtable result = Vtable("IGattReadResult", 8, true).Set(6, &Status).Set(7, &Value);
        Expose(iid::kReadResult, "IGattReadResult", result.Slots());
    }

private:
    static HRESULT __stdcall Status(Face* self, int32_t* status) {
        Result<ble::CommunicationStatus> s = Self<FakeReadResult>(self)->sim_->Status();
        if (!s) return kSimulatedFailure;
        *status = *s;
        return S_OK;
    }
    static HRESULT __stdcall Value(Face* self, Face** buffer) {
        Result<std::vector<uint8_t>> v = Self<FakeReadResult>(self)->sim_->Value();
        if (!v) return kSimulatedFailure;
        *buffer = NewFake<FakeBuffer>(*v);
        return S_OK;
    }
    std::shared_ptr<ble::GattReadResult> sim_;
};

// Records the misuse but does not stop the call. Mode 0, the cached one, is reported and then
// still passed on to the simulated stack, so the flow carries on and the test shows the violation
// at its end.
void ExpectUncached(int32_t mode, const char* call) {
    if (mode != 1)
        TheLedger().Violation(std::string(call) + " with cache mode " + std::to_string(mode) + ", not Uncached (1)");
}

class FakeCharacteristic final : public FakeObject {
public:
    // The numbers are the places these methods have in the system's interface. Moving a function
    // to another slot would make the client call it with the wrong arguments.
    explicit FakeCharacteristic(std::shared_ptr<ble::GattCharacteristic> sim)
        : FakeObject("Windows.Devices.Bluetooth.GenericAttributeProfile.GattCharacteristic"), sim_(std::move(sim)) {
        static const Vtable c = Vtable("IGattCharacteristic", 22, true)
                                    .Set(7, &Properties)
                                    .Set(11, &Uuid)
                                    .Set(15, &ReadValue)
                                    .Set(17, &WriteValue)
                                    .Set(19, &WriteCccd)
                                    .Set(20, &AddValueChanged)
                                    .Set(21, &RemoveValueChanged);
        Expose(iid::kCharacteristic, "IGattCharacteristic", c.Slots());
    }
    // tokens_ holds only what the client has not removed. The simulated characteristic is shared
    // and may outlive this object, and its callbacks would go on holding the client's delegates.
    // Unlike the watcher, leftovers are not reported here.
    ~FakeCharacteristic() override {
        // The system drops an object's handlers with the object.
        for (ble::EventToken token : tokens_)
            IgnoreError(sim_->RemoveValueChanged(token), "the simulated handler goes with the fake's");
    }

private:
    static HRESULT __stdcall Properties(Face* self, UINT32* value) {
        if (HRESULT hr = Faults().Take(FakeCall::CharacteristicProperties)) return hr;
        Result<uint32_t> p = Self<FakeCharacteristic>(self)->sim_->CharacteristicProperties();
        if (!p) return kSimulatedFailure;
        *value = *p;
        return S_OK;
    }
    static HRESULT __stdcall Uuid(Face* self, GUID* value) {
        if (HRESULT hr = Faults().Take(FakeCall::CharacteristicUuid)) return hr;
        Result<ble::Guid> g = Self<FakeCharacteristic>(self)->sim_->Uuid();
        if (!g) return kSimulatedFailure;
        *value = FromSim(*g);
        return S_OK;
    }
    // There are three ways to fail: the injected fault and a refused start come back from this
    // call, while a read that starts and goes wrong shows only through the operation.
    static HRESULT __stdcall ReadValue(Face* self, int32_t mode, Face** op) {
        if (HRESULT hr = Faults().Take(FakeCall::ReadValue)) return hr;
        ExpectUncached(mode, "GattCharacteristic.ReadValueWithCacheModeAsync");
        auto sim = Self<FakeCharacteristic>(self)->sim_->ReadValueAsync(static_cast<ble::CacheMode>(mode));
        if (!sim) return kSimulatedFailure;
        *op = NewOperation<std::shared_ptr<ble::GattReadResult>>(
            "IAsyncOperation<GattReadResult>", iid::kOpRead, iid::kDoneRead, *sim,
            [](const std::shared_ptr<ble::GattReadResult>& r) { return r ? NewFake<FakeReadResult>(r) : nullptr; });
        return S_OK;
    }
    static HRESULT __stdcall WriteValue(Face* self, void* buffer, int32_t option, Face** op) {
        if (HRESULT hr = Faults().Take(FakeCall::WriteValue)) return hr;
        // The bytes are copied before the write starts, so the client may release its buffer as
        // soon as the call returns, even with the write still running.
        std::optional<std::vector<uint8_t>> bytes = ReadBuffer(buffer, "GattCharacteristic.WriteValueWithOptionAsync");
        if (!bytes) return E_INVALIDARG;
        // 0 writes with a response and 1 without. Another value is recorded and still forwarded.
        if (option != 0 && option != 1) TheLedger().Violation("write option " + std::to_string(option));
        auto sim = Self<FakeCharacteristic>(self)->sim_->WriteValueWithOptionAsync(
            std::move(*bytes), static_cast<ble::WriteOption>(option));
        if (!sim) return kSimulatedFailure;
        *op = NewOperation<ble::CommunicationStatus>("IAsyncOperation<GattCommunicationStatus>", iid::kOpStatus,
                                                     iid::kDoneStatus, *sim);
        return S_OK;
    }
    static HRESULT __stdcall WriteCccd(Face* self, int32_t value, Face** op) {
        if (HRESULT hr = Faults().Take(FakeCall::WriteCccd)) return hr;
        // The range covers none (0), notify (1) and indicate (2). A value outside it, such as 3,
        // is recorded and still forwarded.
        if (value < 0 || value > 2) TheLedger().Violation("descriptor value " + std::to_string(value));
        auto sim = Self<FakeCharacteristic>(self)->sim_->WriteClientCharacteristicConfigurationDescriptorAsync(
            static_cast<ble::DescriptorValue>(value));
        if (!sim) return kSimulatedFailure;
        *op = NewOperation<ble::CommunicationStatus>("IAsyncOperation<GattCommunicationStatus>", iid::kOpStatus,
                                                     iid::kDoneStatus, *sim);
        return S_OK;
    }
    // Subscribes the client's delegate on the simulated characteristic. The fake sits in between
    // to supply a COM sender and COM arguments in place of the simulated ones.
    static HRESULT __stdcall AddValueChanged(Face* self, void* handler, int64_t* token) {
        if (HRESULT hr = Faults().Take(FakeCall::AddValueChanged)) return hr;
        auto* me = Self<FakeCharacteristic>(self);
        std::shared_ptr<HeldDelegate> held = HeldDelegate::Take(handler, iid::kValueChangedHandler, "ValueChanged");
        if (!held) return E_INVALIDARG;
        // The callback holds the weak cell and not a reference. A reference would close a circle
        // from the fake to the simulated object to the callback and back, and the fake could not
        // be destroyed while subscribed.
        std::shared_ptr<FakeObject::WeakCell> weak = me->Weak();
        Result<ble::EventToken> added =
            me->sim_->AddValueChanged([held, weak](ble::GattCharacteristic&, ble::ValueChangedEventArgs& args) {
                FakeObject* sender = nullptr;
                {
                    // Turns the weak link into a real reference for the length of the event. The
                    // cell's lock covers only this step and is free again before the delegate
                    // runs.
                    std::lock_guard lock(weak->mu);
                    if (weak->object != nullptr && weak->object->TryAddRef()) sender = weak->object;
                }
                // The characteristic is already going away, so the event is dropped and the
                // delegate is not called.
                if (sender == nullptr) return;
                Face* event = NewFake<FakeValueChangedArgs>(args.CharacteristicValue());
                // The delegate borrows both arguments. If it wants to keep either past the call it
                // has to add a reference, since both are released right after.
                held->InvokeEvent(sender->Default(), event);
                event->owner->Release();
                // May be the last reference if the client let go of the characteristic during the
                // event. The destructor then runs here, so nothing may touch sender afterwards.
                sender->Release();
            });
        if (!added) return kSimulatedFailure;
        // Remembered so that the destructor can remove the handler if the client does not.
        me->tokens_.push_back(*added);
        *token = *added;
        return S_OK;
    }
    // Succeeds for any token. One that was already removed is ignored by the simulated side and
    // matches nothing in tokens_, so removing twice does no harm.
    static HRESULT __stdcall RemoveValueChanged(Face* self, int64_t token) {
        auto* me = Self<FakeCharacteristic>(self);
        IgnoreError(me->sim_->RemoveValueChanged(token), "the caller's token may be unknown to the simulated stack");
        std::erase(me->tokens_, token);
        return S_OK;
    }

    std::shared_ptr<ble::GattCharacteristic> sim_;
    std::vector<ble::EventToken> tokens_;
};

class FakeCharacteristicsResult final : public FakeObject {
public:
    explicit FakeCharacteristicsResult(std::shared_ptr<ble::GattCharacteristicsResult> sim)
        : FakeObject("Windows.Devices.Bluetooth.GenericAttributeProfile.GattCharacteristicsResult"),
          sim_(std::move(sim)) {
        static const Vtable r =
            Vtable("IGattCharacteristicsResult", 9, true).Set(6, &Status).Set(7, &ProtocolError).Set(8, &List);
        Expose(iid::kCharacteristicsResult, "IGattCharacteristicsResult", r.Slots());
    }

private:
    static HRESULT __stdcall Status(Face* self, int32_t* status) {
        Result<ble::CommunicationStatus> s = Self<FakeCharacteristicsResult>(self)->sim_->Status();
        if (!s) return kSimulatedFailure;
        *status = *s;
        return S_OK;
    }
    // Null with S_OK stands for no protocol error. Failures are told through Status alone.
    static HRESULT __stdcall ProtocolError(Face*, void** value) {
        *value = nullptr;
        return S_OK;
    }
    static HRESULT __stdcall List(Face* self, Face** list) {
        if (HRESULT hr = Faults().Take(FakeCall::Characteristics)) return hr;
        auto* me = Self<FakeCharacteristicsResult>(self);
        // The status is read again here and not remembered from an earlier call. Callers must
        // allow for a null list together with S_OK, both when the status is not success (0) and
        // when it cannot be read.
        Result<ble::CommunicationStatus> status = me->sim_->Status();
        // A failed discovery carries no list, as on the system.
        if (!status || *status != 0) {
            *list = nullptr;
            return S_OK;
        }
        Result<std::vector<std::shared_ptr<ble::GattCharacteristic>>> items = me->sim_->Characteristics();
        if (!items) return kSimulatedFailure;
        std::vector<Face*> faces;
        // Each call wraps the characteristics anew, so two lists give different objects over the
        // same simulated ones. Handlers belong to the wrapper they were added through and go when
        // that wrapper does. The references made here pass to the list.
        for (auto& c : *items) faces.push_back(NewFake<FakeCharacteristic>(c));
        *list = NewFake<FakeObjectList>(iid::kCharacteristicView, "IVectorView<GattCharacteristic>", false,
                                        std::move(faces));
        return S_OK;
    }
    std::shared_ptr<ble::GattCharacteristicsResult> sim_;
};

class FakeService final : public FakeObject {
public:
    // One object shows three interfaces, so a client moves between the UUID, the discovery call
    // and Close with QueryInterface. All three share one reference count.
    explicit FakeService(std::shared_ptr<ble::GattDeviceService> sim)
        : FakeObject("Windows.Devices.Bluetooth.GenericAttributeProfile.GattDeviceService"), sim_(std::move(sim)) {
        static const Vtable service = Vtable("IGattDeviceService", 11, true).Set(9, &Uuid);
        static const Vtable service3 = Vtable("IGattDeviceService3", 19, true).Set(12, &GetCharacteristics);
        static const Vtable closable = Vtable("IClosable(GattDeviceService)", 7, true).Set(6, &Close);
        Expose(iid::kService, "IGattDeviceService", service.Slots());
        Expose(iid::kService3, "IGattDeviceService3", service3.Slots());
        Expose(iid::kClosable, "IClosable(GattDeviceService)", closable.Slots());
    }

private:
    static HRESULT __stdcall Uuid(Face* self, GUID* value) {
        if (HRESULT hr = Faults().Take(FakeCall::ServiceUuid)) return hr;
        Result<ble::Guid> g = Self<FakeService>(self)->sim_->Uuid();
        if (!g) return kSimulatedFailure;
        *value = FromSim(*g);
        return S_OK;
    }
    // Starts a new discovery on every call. A null simulated result would give a completed
    // operation with a null object.
    static HRESULT __stdcall GetCharacteristics(Face* self, int32_t mode, Face** op) {
        if (HRESULT hr = Faults().Take(FakeCall::GetCharacteristics)) return hr;
        ExpectUncached(mode, "GattDeviceService.GetCharacteristicsWithCacheModeAsync");
        auto sim = Self<FakeService>(self)->sim_->GetCharacteristicsAsync(static_cast<ble::CacheMode>(mode));
        if (!sim) return kSimulatedFailure;
        *op = NewOperation<std::shared_ptr<ble::GattCharacteristicsResult>>(
            "IAsyncOperation<GattCharacteristicsResult>", iid::kOpCharacteristics, iid::kDoneCharacteristics, *sim,
            [](const std::shared_ptr<ble::GattCharacteristicsResult>& r) {
                return r ? NewFake<FakeCharacteristicsResult>(r) : nullptr;
            });
        return S_OK;
    }
    static HRESULT __stdcall Close(Face* self) {
        // The simulated Close gives back an error object that tests true on failure, so entering
        // this branch means it failed.
        if (Self<FakeService>(self)->sim_->Close()) return kSimulatedFailure;
        return S_OK;
    }
    std::shared_ptr<ble::GattDeviceService> sim_;
};

class FakeServicesResult final : public FakeObject {
public:
    explicit FakeServicesResult(std::shared_ptr<ble::GattDeviceServicesResult> sim)
        : FakeObject("Windows.Devices.Bluetooth.GenericAttributeProfile.GattDeviceServicesResult"),
          sim_(std::move(sim)) {
        // Slot 7, the protocol error, is left unset here, while the characteristics result answers
        // it with null. A client that reads it on this class is reported.
        static const Vtable r = Vtable("IGattDeviceServicesResult", 9, true).Set(6, &Status).Set(8, &List);
        Expose(iid::kServicesResult, "IGattDeviceServicesResult", r.Slots());
    }

private:
    static HRESULT __stdcall Status(Face* self, int32_t* status) {
        Result<ble::CommunicationStatus> s = Self<FakeServicesResult>(self)->sim_->Status();
        if (!s) return kSimulatedFailure;
        *status = *s;
        return S_OK;
    }
    static HRESULT __stdcall List(Face* self, Face** list) {
        if (HRESULT hr = Faults().Take(FakeCall::Services)) return hr;
        // The status is not consulted, unlike in the characteristics result. Whether a failed
        // discovery has a list is left to the simulated Services call.
        Result<std::vector<std::shared_ptr<ble::GattDeviceService>>> items =
            Self<FakeServicesResult>(self)->sim_->Services();
        if (!items) return kSimulatedFailure;
        std::vector<Face*> faces;
        for (auto& s : *items) faces.push_back(NewFake<FakeService>(s));
        *list = NewFake<FakeObjectList>(iid::kServiceView, "IVectorView<GattDeviceService>", false, std::move(faces));
        return S_OK;
    }
    std::shared_ptr<ble::GattDeviceServicesResult> sim_;
};

class FakeSession final : public FakeObject {
public:
    explicit FakeSession(std::shared_ptr<ble::GattSession> sim)
        : FakeObject("Windows.Devices.Bluetooth.GenericAttributeProfile.GattSession"), sim_(std::move(sim)) {
        static const Vtable session =
            Vtable("IGattSession", 16, true).Set(8, &PutMaintainConnection).Set(10, &MaxPduSize);
        static const Vtable closable = Vtable("IClosable(GattSession)", 7, true).Set(6, &Close);
        Expose(iid::kGattSession, "IGattSession", session.Slots());
        Expose(iid::kClosable, "IClosable(GattSession)", closable.Slots());
    }

private:
    // The WinRT boolean arrives as a byte, and the flow is expected to pass exactly 1. Passing 0
    // is recorded and forwarded as false; 2 is recorded and forwarded as true.
    static HRESULT __stdcall PutMaintainConnection(Face* self, uint8_t value) {
        if (HRESULT hr = Faults().Take(FakeCall::PutMaintainConnection)) return hr;
        if (value != 1) TheLedger().Violation("MaintainConnection set to " + std::to_string(value));
        if (Self<FakeSession>(self)->sim_->SetMaintainConnection(value != 0)) return kSimulatedFailure;
        return S_OK;
    }
    // Asked of the simulated session on every call and not cached, so a size that changes during
    // the connection is seen by the next read.
    static HRESULT __stdcall MaxPduSize(Face* self, uint16_t* size) {
        if (HRESULT hr = Faults().Take(FakeCall::MaxPduSize)) return hr;
        Result<uint16_t> s = Self<FakeSession>(self)->sim_->MaxPduSize();
        if (!s) return kSimulatedFailure;
        *size = *s;
        return S_OK;
    }
    // An injected fault returns before the simulated session is touched, so that session has not
    // been closed by this call.
    static HRESULT __stdcall Close(Face* self) {
        if (HRESULT hr = Faults().Take(FakeCall::SessionClose)) return hr;
        if (Self<FakeSession>(self)->sim_->Close()) return kSimulatedFailure;
        return S_OK;
    }
    std::shared_ptr<ble::GattSession> sim_;
};

// ---- device ----

class FakeDeviceId final : public FakeObject {
public:
    explicit FakeDeviceId(std::string id)
        : FakeObject("Windows.Devices.Bluetooth.BluetoothDeviceId"), id_(std::move(id)) {
        // Slots 7 and 8 ask whether the id is for a classic or a low energy device. The fake
        // answers no and yes for every id, whatever its text.
        static const Vtable v = Vtable("IBluetoothDeviceId", 9, true).Set(6, &Id).Set(7, &No).Set(8, &Yes);
        Expose(iid::kBluetoothDeviceId, "IBluetoothDeviceId", v.Slots());
    }

private:
    // Makes a new string on each call. It belongs to the caller, who has to delete it, as
    // FromDeviceId does below.
    static HRESULT __stdcall Id(Face* self, HSTRING* value) {
        if (HRESULT hr = Faults().Take(FakeCall::DeviceIdText)) return hr;
        *value = NewHstring(Self<FakeDeviceId>(self)->id_);
        return S_OK;
    }
    static HRESULT __stdcall No(Face*, uint8_t* value) {
        *value = 0;
        return S_OK;
    }
    static HRESULT __stdcall Yes(Face*, uint8_t* value) {
        *value = 1;
        return S_OK;
    }
    std::string id_;
};

class FakeDevice final : public FakeObject {
public:
    explicit FakeDevice(std::shared_ptr<ble::BluetoothLEDevice> sim)
        : FakeObject("Windows.Devices.Bluetooth.BluetoothLEDevice"), sim_(std::move(sim)) {
        static const Vtable device = Vtable("IBluetoothLEDevice", 18, true).Set(6, &DeviceId);
        static const Vtable device3 = Vtable("IBluetoothLEDevice3", 12, true).Set(9, &GetGattServices);
        static const Vtable device4 = Vtable("IBluetoothLEDevice4", 7, true).Set(6, &BluetoothDeviceId);
        static const Vtable closable = Vtable("IClosable(BluetoothLEDevice)", 7, true).Set(6, &Close);
        Expose(iid::kBluetoothLEDevice, "IBluetoothLEDevice", device.Slots());
        // Decided once, when the device is made: with the fault set, the interface is left out and
        // queries for it fail for the whole life of this object. That stands for a system too old
        // to have it. The two faults are independent, so a device can lack one and have the other.
        if (Faults().Take(FakeCall::QueryDevice3) == S_OK)
            Expose(iid::kBluetoothLEDevice3, "IBluetoothLEDevice3", device3.Slots());
        if (Faults().Take(FakeCall::QueryDevice4) == S_OK)
            Expose(iid::kBluetoothLEDevice4, "IBluetoothLEDevice4", device4.Slots());
        Expose(iid::kClosable, "IClosable(BluetoothLEDevice)", closable.Slots());
    }

private:
    // Gives the id as text. BluetoothDeviceId gives the same id as an object, which is the form
    // GattSession's FromDeviceId takes.
    static HRESULT __stdcall DeviceId(Face* self, HSTRING* value) {
        Result<std::string> id = Self<FakeDevice>(self)->sim_->BluetoothDeviceId();
        if (!id) return kSimulatedFailure;
        *value = NewHstring(*id);
        return S_OK;
    }
    static HRESULT __stdcall BluetoothDeviceId(Face* self, Face** value) {
        if (HRESULT hr = Faults().Take(FakeCall::BluetoothDeviceId)) return hr;
        Result<std::string> id = Self<FakeDevice>(self)->sim_->BluetoothDeviceId();
        if (!id) return kSimulatedFailure;
        *value = NewFake<FakeDeviceId>(*id);
        return S_OK;
    }
    // Works as the discovery call of the service does, one level up: the services come back in a
    // result object once the operation has completed.
    static HRESULT __stdcall GetGattServices(Face* self, int32_t mode, Face** op) {
        if (HRESULT hr = Faults().Take(FakeCall::GetGattServices)) return hr;
        ExpectUncached(mode, "BluetoothLEDevice.GetGattServicesWithCacheModeAsync");
        auto sim = Self<FakeDevice>(self)->sim_->GetGattServicesAsync(static_cast<ble::CacheMode>(mode));
        if (!sim) return kSimulatedFailure;
        *op = NewOperation<std::shared_ptr<ble::GattDeviceServicesResult>>(
            "IAsyncOperation<GattDeviceServicesResult>", iid::kOpServices, iid::kDoneServices, *sim,
            [](const std::shared_ptr<ble::GattDeviceServicesResult>& r) {
                return r ? NewFake<FakeServicesResult>(r) : nullptr;
            });
        return S_OK;
    }
    // An injected fault leaves the simulated device open. Otherwise the close is passed on, and
    // its error comes back as kSimulatedFailure.
    static HRESULT __stdcall Close(Face* self) {
        if (HRESULT hr = Faults().Take(FakeCall::DeviceClose)) return hr;
        if (Self<FakeDevice>(self)->sim_->Close()) return kSimulatedFailure;
        return S_OK;
    }
    std::shared_ptr<ble::BluetoothLEDevice> sim_;
};

class FakeDeviceStatics final : public FakeObject {
public:
    FakeDeviceStatics() : FakeObject("Windows.Devices.Bluetooth.BluetoothLEDevice statics") {
        static const Vtable v = Vtable("IBluetoothLEDeviceStatics", 9, true).Set(7, &FromBluetoothAddress);
        static const Vtable v2 = Vtable("IBluetoothLEDeviceStatics2", 13, true).Set(12, &FromBluetoothAddressWithType);
        Expose(iid::kBluetoothLEDeviceStatics, "IBluetoothLEDeviceStatics", v.Slots());
        Expose(iid::kBluetoothLEDeviceStatics2, "IBluetoothLEDeviceStatics2", v2.Slots());
    }

private:
    // The device at `address` as the system finds it: not at all when `found` is false.
    static HRESULT Lookup(UINT64 address, bool found, Face** op) {
        if (address >> 48 != 0) TheLedger().Violation("device address with bits above 48");
        auto sim = g_stack->FromBluetoothAddressAsync(address);
        if (!sim) return kSimulatedFailure;
        *op = NewOperation<std::shared_ptr<ble::BluetoothLEDevice>>(
            "IAsyncOperation<BluetoothLEDevice>", iid::kOpDevice, iid::kDoneDevice, *sim,
            [found](const std::shared_ptr<ble::BluetoothLEDevice>& d) {
                return d && found ? NewFake<FakeDevice>(d) : nullptr;
            });
        return S_OK;
    }
    static HRESULT __stdcall FromBluetoothAddress(Face*, UINT64 address, Face** op) {
        if (HRESULT hr = Faults().Take(FakeCall::FromBluetoothAddress)) return hr;
        return Lookup(address, !AddressTypes().Of(address), op);
    }
    static HRESULT __stdcall FromBluetoothAddressWithType(Face*, UINT64 address, int32_t type, Face** op) {
        if (HRESULT hr = Faults().Take(FakeCall::FromBluetoothAddressWithType)) return hr;
        if (type < 0 || type > 2) TheLedger().Violation("BluetoothAddressType " + std::to_string(type));
        AddressTypes().NoteAsked(type);
        const std::optional<int32_t> advertised = AddressTypes().Of(address);
        return Lookup(address, !advertised || *advertised == type, op);
    }
};

class FakeDeviceIdStatics final : public FakeObject {
public:
    FakeDeviceIdStatics() : FakeObject("Windows.Devices.Bluetooth.BluetoothDeviceId statics") {
        static const Vtable v = Vtable("IBluetoothDeviceIdStatics", 7, true).Set(6, &FromId);
        Expose(iid::kBluetoothDeviceIdStatics, "IBluetoothDeviceIdStatics", v.Slots());
    }

private:
    // Wraps the text without checking its form or whether such a device is known. A wrong id shows
    // later, when a session is opened with it.
    static HRESULT __stdcall FromId(Face*, HSTRING id, Face** value) {
        if (HRESULT hr = Faults().Take(FakeCall::FromId)) return hr;
        *value = NewFake<FakeDeviceId>(HstringText(id));
        return S_OK;
    }
};

class FakeSessionStatics final : public FakeObject {
public:
    FakeSessionStatics() : FakeObject("Windows.Devices.Bluetooth.GenericAttributeProfile.GattSession statics") {
        static const Vtable v = Vtable("IGattSessionStatics", 7, true).Set(6, &FromDeviceId);
        Expose(iid::kGattSessionStatics, "IGattSessionStatics", v.Slots());
    }

private:
    static HRESULT __stdcall FromDeviceId(Face*, void* device_id, Face** op) {
        if (HRESULT hr = Faults().Take(FakeCall::FromDeviceId)) return hr;
        // Checked first because the next step reads the object's vtable. It is not recorded as a
        // violation, only refused.
        if (device_id == nullptr) return E_INVALIDARG;
        // The id object as any caller's: through slot 6 of IBluetoothDeviceId.
        HSTRING text = nullptr;
        const HRESULT hr =
            reinterpret_cast<HRESULT(__stdcall*)(void*, HSTRING*)>(VtableOf(device_id)[6])(device_id, &text);
        // Passes the id object's own code on, so a fault injected into its text getter reaches the
        // client through this call.
        if (FAILED(hr)) return hr;
        // Copied out before the HSTRING is deleted. The getter handed over a string of ours, and
        // it goes back through the same runtime functions the client uses.
        const std::string id = HstringText(text);
        platform::winrt::Runtime()->WindowsDeleteString(text);
        auto sim = g_stack->GattSessionFromDeviceIdAsync(id);
        if (!sim) return kSimulatedFailure;
        *op = NewOperation<std::shared_ptr<ble::GattSession>>(
            "IAsyncOperation<GattSession>", iid::kOpSession, iid::kDoneSession, *sim,
            [](const std::shared_ptr<ble::GattSession>& s) { return s ? NewFake<FakeSession>(s) : nullptr; });
        return S_OK;
    }
};

// ---- advertisements ----

class FakeManufacturerData final : public FakeObject {
public:
    // Owns a copy of the section, so it stays readable after the advertisement it came from is
    // released.
    explicit FakeManufacturerData(ble::ManufacturerDataSection section)
        : FakeObject("Windows.Devices.Bluetooth.Advertisement.BluetoothLEManufacturerData"),
          section_(std::move(section)) {
        static const Vtable v = Vtable("IBluetoothLEManufacturerData", 10, true).Set(6, &CompanyId).Set(8, &Data);
        Expose(iid::kManufacturerData, "IBluetoothLEManufacturerData", v.Slots());
    }

private:
    static HRESULT __stdcall CompanyId(Face* self, uint16_t* value) {
        *value = Self<FakeManufacturerData>(self)->section_.CompanyId;
        return S_OK;
    }
    // Each call copies the payload into a new buffer, so a client may keep one without holding
    // this object.
    static HRESULT __stdcall Data(Face* self, Face** buffer) {
        *buffer = NewFake<FakeBuffer>(Self<FakeManufacturerData>(self)->section_.Data);
        return S_OK;
    }
    ble::ManufacturerDataSection section_;
};

class FakeAdvertisement final : public FakeObject {
public:
    explicit FakeAdvertisement(std::shared_ptr<ble::Advertisement> sim)
        : FakeObject("Windows.Devices.Bluetooth.Advertisement.BluetoothLEAdvertisement"), sim_(std::move(sim)) {
        static const Vtable v = Vtable("IBluetoothLEAdvertisement", 15, true)
                                    .Set(8, &LocalName)
                                    .Set(10, &ServiceUuids)
                                    .Set(11, &ManufacturerData);
        Expose(iid::kAdvertisement, "IBluetoothLEAdvertisement", v.Slots());
    }

private:
    static HRESULT __stdcall LocalName(Face* self, HSTRING* value) {
        Result<std::string> name = Self<FakeAdvertisement>(self)->sim_->LocalName();
        if (!name) return kSimulatedFailure;
        *value = NewHstring(*name);
        return S_OK;
    }
    static HRESULT __stdcall ServiceUuids(Face* self, Face** value) {
        auto* me = Self<FakeAdvertisement>(self);
        // Only the number of UUIDs is taken here. With a count of 3 the vector gets 3 placeholder
        // entries to size it, and each value is read from the advertisement when asked for, so a
        // single entry can fail without failing the list.
        Result<uint32_t> count = me->sim_->ServiceUuidCount();
        if (!count) return kSimulatedFailure;
        *value = NewFake<FakeGuidVector>(std::vector<GUID>(*count), me->sim_);
        return S_OK;
    }
    static HRESULT __stdcall ManufacturerData(Face* self, Face** value) {
        Result<std::vector<ble::ManufacturerDataSection>> sections =
            Self<FakeAdvertisement>(self)->sim_->ManufacturerData();
        if (!sections) return kSimulatedFailure;
        std::vector<Face*> faces;
        // The wrappers' references pass to the list. It is a full vector and not a view, because
        // this property is an IVector in the system's interface; the wrong kind would give the
        // client a table of the wrong length.
        for (auto& s : *sections) faces.push_back(NewFake<FakeManufacturerData>(s));
        *value = NewFake<FakeObjectList>(iid::kManufacturerDataVector, "IVector<BluetoothLEManufacturerData>", true,
                                         std::move(faces));
        return S_OK;
    }
    std::shared_ptr<ble::Advertisement> sim_;
};

// The simulated event's arguments live only during the event: the fake copies what it gives out.
class FakeReceivedArgs final : public FakeObject {
public:
    explicit FakeReceivedArgs(ble::ReceivedEventArgs& sim)
        : FakeObject("Windows.Devices.Bluetooth.Advertisement.BluetoothLEAdvertisementReceivedEventArgs") {
        static const Vtable v = Vtable("IBluetoothLEAdvertisementReceivedEventArgs", 11, true)
                                    .Set(6, &Rssi)
                                    .Set(7, &Address)
                                    .Set(10, &Advertisement);
        static const Vtable v2 = Vtable("IBluetoothLEAdvertisementReceivedEventArgs2", 8, true).Set(6, &AddressType);
        Expose(iid::kReceivedEventArgs, "IBluetoothLEAdvertisementReceivedEventArgs", v.Slots());
        if (Faults().Take(FakeCall::QueryReceivedArgs2) == S_OK) {
            Expose(iid::kReceivedEventArgs2, "IBluetoothLEAdvertisementReceivedEventArgs2", v2.Slots());
        }
        if (auto a = sim.BluetoothAddress()) address_ = *a;
        if (auto r = sim.RawSignalStrengthInDBm()) rssi_ = *r;
        if (auto ad = sim.GetAdvertisement()) advertisement_ = *ad;
    }

private:
    static HRESULT __stdcall Rssi(Face* self, int16_t* value) {
        *value = Self<FakeReceivedArgs>(self)->rssi_;
        return S_OK;
    }
    static HRESULT __stdcall Address(Face* self, UINT64* value) {
        *value = Self<FakeReceivedArgs>(self)->address_;
        return S_OK;
    }
    static HRESULT __stdcall AddressType(Face* self, int32_t* value) {
        *value = AddressTypes().Of(Self<FakeReceivedArgs>(self)->address_).value_or(0);
        return S_OK;
    }
    static HRESULT __stdcall Advertisement(Face* self, Face** value) {
        auto* me = Self<FakeReceivedArgs>(self);
        *value = me->advertisement_ ? NewFake<FakeAdvertisement>(me->advertisement_) : nullptr;
        return S_OK;
    }
    uint64_t address_ = 0;
    int16_t rssi_ = 0;
    std::shared_ptr<ble::Advertisement> advertisement_;
};

class FakeStoppedArgs final : public FakeObject {
public:
    // Takes the result whole, error included, so a missing value fails in the getter and does not
    // suppress the Stopped event.
    explicit FakeStoppedArgs(Result<ble::BluetoothError> error)
        : FakeObject("Windows.Devices.Bluetooth.Advertisement.BluetoothLEAdvertisementWatcherStoppedEventArgs"),
          error_(std::move(error)) {
        static const Vtable v = Vtable("IBluetoothLEAdvertisementWatcherStoppedEventArgs", 7, true).Set(6, &Error);
        Expose(iid::kStoppedEventArgs, "IBluetoothLEAdvertisementWatcherStoppedEventArgs", v.Slots());
    }

private:
    static HRESULT __stdcall Error(Face* self, int32_t* value) {
        // Two causes end in a failure here: the injected fault with its own code, and a simulated
        // event that carried no error value.
        if (HRESULT hr = Faults().Take(FakeCall::StoppedError)) return hr;
        auto* me = Self<FakeStoppedArgs>(self);
        if (!me->error_) return kSimulatedFailure;
        *value = *me->error_;
        return S_OK;
    }
    tarvel::Result<ble::BluetoothError> error_;
};

class FakeWatcher final : public FakeObject {
public:
    FakeWatcher() : FakeObject("Windows.Devices.Bluetooth.Advertisement.BluetoothLEAdvertisementWatcher") {
        static const Vtable v = Vtable("IBluetoothLEAdvertisementWatcher", 23, true)
                                    .Set(12, &PutScanningMode)
                                    .Set(17, &Start)
                                    .Set(18, &Stop)
                                    .Set(19, &AddReceived)
                                    .Set(20, &RemoveReceived)
                                    .Set(21, &AddStopped)
                                    .Set(22, &RemoveStopped);
        Expose(iid::kWatcher, "IBluetoothLEAdvertisementWatcher", v.Slots());
        // The stack must have been set with UseStack by now. Each watcher gets a simulated one of
        // its own, so two of them scan and stop independently.
        if (auto w = g_stack->NewAdvertisementWatcher()) sim_ = *w;
    }
    // The handlers are taken off the simulated watcher first, so it stops holding the client's
    // delegates. The loops do not change the vectors, which is why the check after them still sees
    // what was left over.
    ~FakeWatcher() override {
        for (ble::EventToken t : received_)
            IgnoreError(sim_->RemoveReceived(t), "the simulated handler goes with the fake's");
        for (ble::EventToken t : stopped_)
            IgnoreError(sim_->RemoveStopped(t), "the simulated handler goes with the fake's");
        if (!received_.empty() || !stopped_.empty())
            TheLedger().Violation("watcher released with its handlers still added");
    }

private:
    // The event's sender: this watcher, while it still has a reference.
    static FakeObject* Sender(const std::shared_ptr<FakeObject::WeakCell>& weak) {
        // On success the object comes back with an added reference, which the event callbacks
        // release after the delegate has run. Null means the watcher is going away and the event
        // must be dropped.
        std::lock_guard lock(weak->mu);
        if (weak->object != nullptr && weak->object->TryAddRef()) return weak->object;
        return nullptr;
    }

    static HRESULT __stdcall PutScanningMode(Face* self, int32_t mode) {
        if (HRESULT hr = Faults().Take(FakeCall::PutScanningMode)) return hr;
        // 0 is passive scanning, which does not ask devices for their scan response. Another mode
        // than 1 is recorded and still forwarded.
        if (mode != 1) TheLedger().Violation("scanning mode " + std::to_string(mode) + ", not Active (1)");
        if (Self<FakeWatcher>(self)->sim_->SetScanningMode(static_cast<ble::ScanningMode>(mode)))
            return kSimulatedFailure;
        return S_OK;
    }
    static HRESULT __stdcall Start(Face* self) {
        // Returned before the simulated watcher is started, so after an injected fault no scan is
        // running on its account.
        if (HRESULT hr = Faults().Take(FakeCall::WatcherStart)) return hr;
        if (Self<FakeWatcher>(self)->sim_->Start()) return kSimulatedFailure;
        return S_OK;
    }
    static HRESULT __stdcall Stop(Face* self) {
        // An injected fault leaves the simulated watcher as it was, so a scan in progress goes on.
        if (HRESULT hr = Faults().Take(FakeCall::WatcherStop)) return hr;
        if (Self<FakeWatcher>(self)->sim_->Stop()) return kSimulatedFailure;
        return S_OK;
    }
    static HRESULT __stdcall AddReceived(Face* self, void* handler, int64_t* token) {
        if (HRESULT hr = Faults().Take(FakeCall::AddReceived)) return hr;
        auto* me = Self<FakeWatcher>(self);
        std::shared_ptr<HeldDelegate> held = HeldDelegate::Take(handler, iid::kReceivedHandler, "Received");
        if (!held) return E_INVALIDARG;
        // A weak link for the same reason as in the characteristic: the simulated watcher holds
        // the callback, and a reference back to this object would keep both alive.
        auto weak = me->Weak();
        Result<ble::EventToken> added =
            me->sim_->AddReceived([held, weak](ble::AdvertisementWatcher&, ble::ReceivedEventArgs& args) {
                FakeObject* sender = Sender(weak);
                if (sender == nullptr) return;
                // Copies what the client may ask for while the simulated arguments are still
                // valid, so the delegate can keep the event object after the call.
                Face* event = NewFake<FakeReceivedArgs>(args);
                held->InvokeEvent(sender->Default(), event);
                // Arguments first, then the sender. The second Release may be the last one for the
                // watcher and run its destructor inside this callback.
                event->owner->Release();
                sender->Release();
            });
        if (!added) return kSimulatedFailure;
        // Also the basis of the destructor's check: a token still here when the watcher goes is
        // reported as a violation.
        me->received_.push_back(*added);
        *token = *added;
        return S_OK;
    }
    static HRESULT __stdcall RemoveReceived(Face* self, int64_t token) {
        auto* me = Self<FakeWatcher>(self);
        IgnoreError(me->sim_->RemoveReceived(token), "the caller's token may be unknown to the simulated stack");
        // Needed even when the simulated side did not know the token. An entry left here would be
        // reported later as a handler that was not removed.
        std::erase(me->received_, token);
        return S_OK;
    }
    // Follows AddReceived step by step, with its own delegate identity and its own token list, so
    // a token from one event does not remove a handler of the other.
    static HRESULT __stdcall AddStopped(Face* self, void* handler, int64_t* token) {
        if (HRESULT hr = Faults().Take(FakeCall::AddStopped)) return hr;
        auto* me = Self<FakeWatcher>(self);
        std::shared_ptr<HeldDelegate> held = HeldDelegate::Take(handler, iid::kStoppedHandler, "Stopped");
        if (!held) return E_INVALIDARG;
        auto weak = me->Weak();
        Result<ble::EventToken> added =
            me->sim_->AddStopped([held, weak](ble::AdvertisementWatcher&, ble::StoppedEventArgs& args) {
                FakeObject* sender = Sender(weak);
                if (sender == nullptr) return;
                // The error is taken from the simulated arguments here, during the event. A
                // failure to read it travels inside the arguments object.
                Face* event = NewFake<FakeStoppedArgs>(args.GetError());
                held->InvokeEvent(sender->Default(), event);
                event->owner->Release();
                sender->Release();
            });
        if (!added) return kSimulatedFailure;
        me->stopped_.push_back(*added);
        *token = *added;
        return S_OK;
    }
    static HRESULT __stdcall RemoveStopped(Face* self, int64_t token) {
        auto* me = Self<FakeWatcher>(self);
        IgnoreError(me->sim_->RemoveStopped(token), "the caller's token may be unknown to the simulated stack");
        std::erase(me->stopped_, token);
        return S_OK;
    }

    std::shared_ptr<ble::AdvertisementWatcher> sim_;
    std::vector<ble::EventToken> received_;
    std::vector<ble::EventToken> stopped_;
};

struct ClassRow {
    const char* name;
    std::vector<std::pair<const char*, FakeCall>> factory_iids;  // each with the fault of its activation
    std::function<Face*()> make;
};

const std::vector<ClassRow>& Classes() {
    static const std::vector<ClassRow> rows = {
        {"Windows.Devices.Bluetooth.Advertisement.BluetoothLEAdvertisementWatcher",
         {{iid::kActivationFactory, FakeCall::ActivateWatcher}},
         [] { return NewFake<FakeActivationFactory<FakeWatcher>>("BluetoothLEAdvertisementWatcher"); }},
        {"Windows.Devices.Bluetooth.BluetoothLEDevice",
         {{iid::kBluetoothLEDeviceStatics, FakeCall::ActivateDeviceStatics},
          {iid::kBluetoothLEDeviceStatics2, FakeCall::ActivateDeviceStatics2}},
         [] { return NewFake<FakeDeviceStatics>(); }},
        {"Windows.Devices.Bluetooth.BluetoothDeviceId",
         {{iid::kBluetoothDeviceIdStatics, FakeCall::ActivateDeviceIdStatics}},
         [] { return NewFake<FakeDeviceIdStatics>(); }},
        {"Windows.Devices.Bluetooth.GenericAttributeProfile.GattSession",
         {{iid::kGattSessionStatics, FakeCall::ActivateSessionStatics}},
         [] { return NewFake<FakeSessionStatics>(); }},
        {"Windows.Storage.Streams.DataWriter", {{iid::kActivationFactory, FakeCall::ActivateDataWriter}},
         [] { return NewFake<FakeActivationFactory<FakeDataWriter>>("DataWriter"); }},
        {"Windows.Storage.Streams.DataReader", {{iid::kDataReaderStatics, FakeCall::ActivateDataReader}},
         [] { return NewFake<FakeDataReaderStatics>(); }},
    };
    return rows;
}

}  // namespace

// Does not take ownership: the stack must outlive the calls made through it. A change affects only
// later lookups and new watchers, since existing fakes hold their simulated objects themselves.
void UseStack(platform::sim::SimPlatform* stack) { g_stack = stack; }

HRESULT FakeActivation(HSTRING class_id, const GUID& iid, void** factory) {
    *factory = nullptr;
    const std::string name = HstringText(class_id);
    for (const ClassRow& row : Classes()) {
        if (name != row.name) continue;
        for (const auto& [factory_iid, fault] : row.factory_iids) {
            if (!IsEqualGUID(iid, ParseGuid(factory_iid))) continue;
            if (HRESULT hr = Faults().Take(fault)) return hr;
            Face* made = row.make();
            const HRESULT hr = made->owner->Query(iid, factory);
            made->owner->Release();
            return hr;
        }
        TheLedger().Violation(name + " asked for " + GuidText(iid) + ", which its activation factory does not offer");
        return E_NOINTERFACE;
    }
    return REGDB_E_CLASSNOTREG;
}

}  // namespace tarvel::testing::winrt_fake

// The machinery of the fake Windows Runtime classes: COM objects built from
// vtables laid out slot by slot from the platform's metadata (written here
// independently of the backend's declarations, so that a wrong slot on either
// side shows), with every AddRef and Release counted, every unexpected slot
// and every departure from the metadata recorded as a violation, and calls
// made to fail from a table of HRESULTs.
#pragma once

#include <windows.h>
#include <winstring.h>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace tarvel::testing::winrt_fake {

// A GUID from its text form "xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx".
GUID ParseGuid(const char* text);
std::string GuidText(const GUID& g);

// Identifiers as the platform's metadata gives them (text form).
namespace iid {
inline constexpr const char* kUnknown = "00000000-0000-0000-c000-000000000046";
inline constexpr const char* kInspectable = "af86e2e0-b12d-4c6a-9c5a-d7aa65101e90";
inline constexpr const char* kAgileObject = "94ea2b94-e9cc-49e0-c0ff-ee64ca8f5b90";
inline constexpr const char* kMarshal = "00000003-0000-0000-c000-000000000046";
// The class the free-threaded marshaler names for an in-process unmarshal.
inline constexpr const char* kFreeThreadedMarshalerClass = "0000033a-0000-0000-c000-000000000046";
inline constexpr const char* kActivationFactory = "00000035-0000-0000-c000-000000000046";
inline constexpr const char* kAsyncInfo = "00000036-0000-0000-c000-000000000046";
inline constexpr const char* kClosable = "30d5a829-7fa4-4026-83bb-d75bae4ea99e";
inline constexpr const char* kBuffer = "905a0fe0-bc53-11df-8c49-001e4fc686da";
inline constexpr const char* kBufferByteAccess = "905a0fef-bc53-11df-8c49-001e4fc686da";
inline constexpr const char* kDataWriter = "64b89265-d341-4922-b38a-dd4af8808c4e";
inline constexpr const char* kDataReader = "e2b50029-b4c1-4314-a4b8-fb813a2f275e";
inline constexpr const char* kDataReaderStatics = "11fcbfc8-f93a-471b-b121-f379e349313c";
inline constexpr const char* kBluetoothLEDevice = "b5ee2f7b-4ad8-4642-ac48-80a0b500e887";
inline constexpr const char* kBluetoothLEDevice3 = "aee9e493-44ac-40dc-af33-b2c13c01ca46";
inline constexpr const char* kBluetoothLEDevice4 = "2b605031-2248-4b2f-acf0-7cee36fc5870";
inline constexpr const char* kBluetoothLEDeviceStatics = "c8cf1a19-f0b6-4bf0-8689-41303de2d9f4";
inline constexpr const char* kBluetoothLEDeviceStatics2 = "5f12c06b-3bac-43e8-ad16-563271bd41c2";
inline constexpr const char* kBluetoothDeviceId = "c17949af-57c1-4642-bcce-e6c06b20ae76";
inline constexpr const char* kBluetoothDeviceIdStatics = "a7884e67-3efb-4f31-bbc2-810e09977404";
inline constexpr const char* kWatcher = "a6ac336f-f3d3-4297-8d6c-c81ea6623f40";
inline constexpr const char* kReceivedEventArgs = "27987ddf-e596-41be-8d43-9e6731d4a913";
inline constexpr const char* kReceivedEventArgs2 = "12d9c87b-0399-5f0e-a348-53b02b6b162e";
inline constexpr const char* kStoppedEventArgs = "dd40f84d-e7b9-43e3-9c04-0685d085fd8c";
inline constexpr const char* kAdvertisement = "066fb2b7-33d1-4e7d-8367-cf81d0f79653";
inline constexpr const char* kManufacturerData = "912dba18-6963-4533-b061-4694dafb34e5";
inline constexpr const char* kGattSession = "d23b5143-e04e-4c24-999c-9c256f9856b1";
inline constexpr const char* kGattSessionStatics = "2e65b95c-539f-4db7-82a8-73bdbbf73ebf";
inline constexpr const char* kServicesResult = "171dd3ee-016d-419d-838a-576cf475a3d8";
inline constexpr const char* kService = "ac7b7c05-b33c-47cf-990f-6b8f5577df71";
inline constexpr const char* kService3 = "b293a950-0c53-437c-a9b3-5c3210c6e569";
inline constexpr const char* kCharacteristicsResult = "1194945c-b257-4f3e-9db7-f68bc9a9aef2";
inline constexpr const char* kCharacteristic = "59cb50c1-5934-4f68-a198-eb864fa44e6b";
inline constexpr const char* kReadResult = "63a66f08-1aea-4c4c-a50f-97bae474b348";
inline constexpr const char* kValueChangedEventArgs = "d21bdb54-06e3-4ed8-a263-acfac8ba7313";
// Parameterised instances, as published (not computed here).
inline constexpr const char* kOpDevice = "375f9d67-74a2-5f91-a11d-169093718d41";
inline constexpr const char* kDoneDevice = "9156b79f-c54a-5277-8f8b-d2cc43c7e004";
inline constexpr const char* kOpSession = "6d40b467-46b9-516f-8208-db23b786ea48";
inline constexpr const char* kDoneSession = "cae01a28-fd33-542e-a5ad-3d878f73db90";
inline constexpr const char* kOpServices = "e7c667f6-e874-500f-86ff-760ca6f07a58";
inline constexpr const char* kDoneServices = "74ab0892-a631-5d6c-b1b4-bd2e1a741a9b";
inline constexpr const char* kOpCharacteristics = "0972194a-ac1c-5536-9886-27e58a18f273";
inline constexpr const char* kDoneCharacteristics = "d6a15475-1e72-5c56-98e8-88f4bc3e0313";
inline constexpr const char* kOpRead = "d40432a8-1e14-51d0-b49b-ae2ce1aa05e5";
inline constexpr const char* kDoneRead = "d8992aa0-eac2-55b7-92c5-894886beb0ca";
inline constexpr const char* kOpStatus = "3ff69516-1bfb-52e9-9ee6-e5cdb78e1683";
inline constexpr const char* kDoneStatus = "2154117a-978d-59db-99cf-6b690cb3389b";
inline constexpr const char* kReceivedHandler = "90eb4eca-d465-5ea0-a61c-033c8c5ecef2";
inline constexpr const char* kStoppedHandler = "9936a4db-dc99-55c3-9e9b-bf4854bd9eab";
inline constexpr const char* kValueChangedHandler = "c1f420f6-6292-5760-a2c9-9ddf98683cfc";
inline constexpr const char* kGuidVector = "482e676d-b913-5ec1-afa8-5f96922e94ae";
inline constexpr const char* kManufacturerDataVector = "52d75b45-1d24-5eeb-babb-65effae45e46";
inline constexpr const char* kServiceView = "7c8e7fdd-a1a1-528a-81d1-296769227a08";
inline constexpr const char* kCharacteristicView = "cb3ab3ae-b561-504f-a808-599deceb2df4";
}  // namespace iid

class FakeObject;

// What a COM pointer to a fake points at: the vtable first.
struct Face {
    void* const* vtbl;
    FakeObject* owner;
    const char* name;  // the interface, for the reports
};

// Counts over the whole process; what a test expects at its end.
class Ledger {
public:
    std::atomic<long> live{0};
    std::atomic<long> created{0};
    std::atomic<long> add_refs{0};
    std::atomic<long> releases{0};
    std::atomic<long> over_releases{0};
    std::atomic<long> delegate_refs{0};  // references to the backend's delegates the fakes hold now
    std::atomic<long> delegates_invoked{0};

    void Violation(std::string what);
    std::vector<std::string> Violations();
    void ClearViolations();
    // The objects alive now, by class, for the reports.
    std::string LiveObjects();
    void Track(FakeObject* object, bool alive);

private:
    std::mutex mu_;
    std::vector<std::string> violations_;
    std::map<FakeObject*, std::string> objects_;
};
Ledger& TheLedger();

// Calls of the fakes that a test can make fail with an HRESULT.
enum class FakeCall {
    ActivateWatcher,
    ActivateDeviceStatics,
    ActivateDeviceIdStatics,
    ActivateSessionStatics,
    ActivateDataWriter,
    ActivateDataReader,
    ActivateInstance,
    PutScanningMode,
    AddReceived,
    AddStopped,
    WatcherStart,
    WatcherStop,
    StoppedError,
    FromBluetoothAddress,
    FromBluetoothAddressWithType,
    ActivateDeviceStatics2,
    QueryReceivedArgs2,  // the event arguments of a system before Windows 10 2004
    QueryDevice3,
    QueryDevice4,
    BluetoothDeviceId,
    DeviceIdText,
    FromId,
    FromDeviceId,
    PutMaintainConnection,
    MaxPduSize,
    SessionClose,
    DeviceClose,
    GetGattServices,
    Services,
    ServiceUuid,
    QueryService3,
    GetCharacteristics,
    Characteristics,
    CharacteristicUuid,
    CharacteristicProperties,
    WriteValue,
    ReadValue,
    WriteCccd,
    AddValueChanged,
    WriteBytes,
    DetachBuffer,
    FromBuffer,
    ReadBytes,
    PutCompleted,
    GetResults,
    // Not a failure of the call: the HRESULT the next operation that ends in
    // Error gives as IAsyncInfo.ErrorCode.
    AsyncErrorCode,
    // Not a failure: an operation is handed out only once it has completed,
    // so that its completion handler is set on a finished operation.
    CompleteFirst,
};

class FaultTable {
public:
    // The next `count` calls (0: every call) fail with `hr`.
    void Set(FakeCall call, HRESULT hr, unsigned count = 0);
    void Clear();
    // S_OK, or the HRESULT this call fails with.
    HRESULT Take(FakeCall call);

private:
    std::mutex mu_;
    std::map<FakeCall, std::pair<HRESULT, unsigned>> faults_;
};
FaultTable& Faults();

// How the system finds devices by address: one listed here advertises with
// this BluetoothAddressType (0 public, 1 random), and the lookup by address
// alone does not find it; the lookup with the address type does, when the
// type is the right one. Every device not listed is public and found either way.
class AddressTypeTable {
public:
    void Set(uint64_t address, int32_t type);
    void Clear();
    std::optional<int32_t> Of(uint64_t address);
    // The types the lookups with a type were called with, in order.
    std::vector<int32_t> Asked();
    void NoteAsked(int32_t type);

private:
    std::mutex mu_;
    std::map<uint64_t, int32_t> types_;
    std::vector<int32_t> asked_;
};
AddressTypeTable& AddressTypes();

// A reference-counted object answering the interfaces it exposes.
class FakeObject {
public:
    explicit FakeObject(std::string class_name);
    virtual ~FakeObject();
    FakeObject(const FakeObject&) = delete;
    FakeObject& operator=(const FakeObject&) = delete;

    // The first exposed interface is the default one.
    Face* Expose(const char* iid_text, const char* name, void* const* vtbl);
    Face* Default() { return faces_.front().second.get(); }
    const std::string& ClassName() const { return class_name_; }

    ULONG AddRef();
    ULONG Release();
    // A reference unless the object is already going (for events delivered to a weak sender).
    bool TryAddRef();
    HRESULT Query(const GUID& iid, void** out);

    // Cleared when the last reference goes.
    struct WeakCell {
        std::mutex mu;
        FakeObject* object = nullptr;
    };
    std::shared_ptr<WeakCell> Weak() { return weak_; }

private:
    const std::string class_name_;
    std::atomic<long> refs_{1};
    std::vector<std::pair<GUID, std::unique_ptr<Face>>> faces_;
    std::shared_ptr<WeakCell> weak_ = std::make_shared<WeakCell>();
};

// A new reference to the default interface of a new object, for an [out] parameter.
template <typename T, typename... A>
Face* NewFake(A&&... args) {
    return (new T(std::forward<A>(args)...))->Default();
}

template <typename T>
T* Self(Face* face) {
    return static_cast<T*>(face->owner);
}

// Vtables: slots 0-2 (IUnknown) or 0-5 (IInspectable) filled, every other
// slot reporting a violation when called until Set gives it a method.
class Vtable {
public:
    Vtable(const char* name, int slots, bool inspectable);
    template <typename F>
    Vtable& Set(int slot, F* function) {
        slots_.at(static_cast<size_t>(slot)) = reinterpret_cast<void*>(function);
        return *this;
    }
    void* const* Slots() const { return slots_.data(); }

private:
    std::vector<void*> slots_;
};

// A reference to one of the backend's delegates, held by a fake event or
// operation: checks that it answers its instance identifier, IAgileObject
// and IMarshal (the free-threaded marshaler's, with the delegate's identity),
// counts the reference, and invokes slot 3.
class HeldDelegate {
public:
    HeldDelegate() = default;
    // Null, with a violation recorded, when `delegate` does not answer `iid_text`.
    static std::shared_ptr<HeldDelegate> Take(void* delegate, const char* iid_text, const char* what);
    ~HeldDelegate();
    HeldDelegate(const HeldDelegate&) = delete;
    HeldDelegate& operator=(const HeldDelegate&) = delete;

    HRESULT InvokeStatus(void* operation, int32_t status);
    HRESULT InvokeEvent(void* sender, void* args);

private:
    void* delegate_ = nullptr;
};

// A new string (the real one of the runtime); the caller owns it.
HSTRING NewHstring(const std::string& text);
std::string HstringText(HSTRING text);

// The HRESULT a failed simulated call becomes.
inline constexpr HRESULT kSimulatedFailure = static_cast<HRESULT>(0x80004005);  // E_FAIL

}  // namespace tarvel::testing::winrt_fake

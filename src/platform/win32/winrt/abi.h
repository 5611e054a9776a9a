// Our declarations of the Windows Runtime interfaces the Bluetooth LE backend
// calls, as C-style vtables: one struct of function pointers per interface,
// inherited slots first. Every member's slot is checked at compile time
// against the slot numbers of the platform's metadata (offset / pointer
// size), and so is the vtable's size, so that a missing, doubled or moved
// method stops the build instead of calling the wrong function on Windows.
// Each interface identifier is written twice, as text and as its initialiser,
// and the two are compared at compile time.
//
// Unused methods keep their slot with their real parameter types where these
// are at hand, placeholders (void*) otherwise: a slot is one pointer whatever
// its parameters.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/win32/winrt/abi_base.h"
#include "platform/win32/winrt/iid.h"

namespace tarvel::platform::winrt::abi {

// The slots are pasted as text instead of being inherited from a C++ base, so each vtable stays
// one flat struct on which offsetof is well defined, and self has the interface's own type. They
// have to come first in a vtable struct: with 8-byte pointers QueryInterface is at byte 0, AddRef
// at 8 and Release at 16.
#define TARVEL_IUNKNOWN_SLOTS(Self)                                                       \
  HRESULT(TARVEL_ABI_CALL* QueryInterface)(Self * self, const GUID* riid, void** object); \
  ULONG32(TARVEL_ABI_CALL* AddRef)(Self * self);                                          \
  ULONG32(TARVEL_ABI_CALL* Release)(Self * self);

// Takes slots 0 to 5, so an interface's first method of its own lands in slot 6. Delegates and
// plain COM interfaces such as IBufferByteAccess take the three IUnknown slots alone, and their
// first method is slot 3. Choosing the wrong set shifts the methods after it by three.
#define TARVEL_IINSPECTABLE_SLOTS(Self)                                          \
  TARVEL_IUNKNOWN_SLOTS(Self)                                                    \
  HRESULT(TARVEL_ABI_CALL* GetIids)(Self * self, ULONG32 * count, GUID * *iids); \
  HRESULT(TARVEL_ABI_CALL* GetRuntimeClassName)(Self * self, HSTRING * name);    \
  HRESULT(TARVEL_ABI_CALL* GetTrustLevel)(Self * self, int32_t * level);

// The ## before __VA_ARGS__ drops the comma when a method has no parameters, so
// TARVEL_METHOD(IAsyncInfo, Cancel) becomes a pointer taking self alone. Commas inside a parameter
// type do no harm, since the variadic part is pasted back whole, but Self must not contain one.
// The HRESULT tells how the call went; results come back through pointer parameters.
#define TARVEL_METHOD(Self, name, ...) HRESULT(TARVEL_ABI_CALL* name)(Self * self, ##__VA_ARGS__)

// Declares interface `Name` (a struct holding the vtable pointer) and opens its vtable struct.
#define TARVEL_INTERFACE(Name) \
  struct Name##Vtbl;           \
  struct Name {                \
    const Name##Vtbl* lpVtbl;  \
  };                           \
  struct Name##Vtbl

// For AddRef in slot 1 this compares the offset with 1 * sizeof(void*), which is 8 bytes in a
// 64-bit build and 4 in a 32-bit one, so the same list serves both. It proves the position and
// nothing more: a wrong parameter type in the right slot still compiles.
#define TARVEL_SLOT(Name, member, slot) \
  static_assert(offsetof(Name##Vtbl, member) == (slot) * sizeof(void*), #Name "::" #member " is not in slot " #slot)
// Covers what the per-member checks cannot: a method appended without its own TARVEL_SLOT line
// leaves the other offsets right but makes the struct too large. The count includes the inherited
// slots, so it is the last slot number plus one.
#define TARVEL_SLOTS(Name, count) \
  static_assert(sizeof(Name##Vtbl) == (count) * sizeof(void*), #Name " does not have " #count " slots")

// The identifier of a non-generic interface.
template <typename I>
inline constexpr GUID kIidOf{};

// Specialises kIidOf for one interface, so that template code can get the identifier from the
// type. It belongs at namespace scope, before the first use of kIidOf<Name>; an interface without
// such a line gets the value-initialised primary template and no compile error. The comparison
// finds a slip in one of the two spellings, not another interface's identifier written in both.
#define TARVEL_IID(Name, text, d1, d2, d3, b0, b1, b2, b3, b4, b5, b6, b7)                  \
  template <>                                                                               \
  inline constexpr GUID kIidOf<Name> = Iid(text);                                           \
  static_assert(SameGuid(kIidOf<Name>, GUID{d1, d2, d3, {b0, b1, b2, b3, b4, b5, b6, b7}}), \
                #Name ": the text and the initialiser of its identifier differ")

// ---- COM ----

TARVEL_INTERFACE(IUnknownAbi){TARVEL_IUNKNOWN_SLOTS(IUnknownAbi)};
// The vtables below start with these same three slots, so a pointer to an interface can be treated
// as IUnknownAbi for reference counting. AddRef and Release return a count, not an HRESULT, and
// must not be tested as one.
TARVEL_SLOT(IUnknownAbi, QueryInterface, 0);
TARVEL_SLOT(IUnknownAbi, AddRef, 1);
TARVEL_SLOT(IUnknownAbi, Release, 2);
TARVEL_SLOTS(IUnknownAbi, 3);
// The first three groups of the text are whole numbers (d1, d2, d3), while the last two are taken
// byte by byte as written: c000-000000000046 gives 0xc0, 0x00 and then six bytes ending in 0x46.
TARVEL_IID(IUnknownAbi, "00000000-0000-0000-c000-000000000046", 0x00000000, 0x0000, 0x0000, 0xc0, 0x00, 0x00, 0x00,
           0x00, 0x00, 0x00, 0x46);

TARVEL_INTERFACE(IInspectableAbi){TARVEL_IINSPECTABLE_SLOTS(IInspectableAbi)};
// What these two getters hand out belongs to the caller: the array from GetIids is freed with
// CoTaskMemFree, the name from GetRuntimeClassName with WindowsDeleteString.
TARVEL_SLOT(IInspectableAbi, GetIids, 3);
TARVEL_SLOT(IInspectableAbi, GetRuntimeClassName, 4);
TARVEL_SLOT(IInspectableAbi, GetTrustLevel, 5);
TARVEL_SLOTS(IInspectableAbi, 6);
TARVEL_IID(IInspectableAbi, "af86e2e0-b12d-4c6a-9c5a-d7aa65101e90", 0xaf86e2e0, 0xb12d, 0x4c6a, 0x9c, 0x5a, 0xd7, 0xaa,
           0x65, 0x10, 0x1e, 0x90);

// Creates objects of classes that need no arguments. The new object comes back as IInspectable, so
// the caller queries it for the interface it wants and releases the first pointer. Static methods
// are reached through separate interfaces, such as IDataReaderStatics, queried from the same
// factory.
TARVEL_INTERFACE(IActivationFactoryAbi) {
    TARVEL_IINSPECTABLE_SLOTS(IActivationFactoryAbi)
    TARVEL_METHOD(IActivationFactoryAbi, ActivateInstance, IInspectableAbi * *instance);
};
TARVEL_SLOT(IActivationFactoryAbi, ActivateInstance, 6);
TARVEL_SLOTS(IActivationFactoryAbi, 7);
TARVEL_IID(IActivationFactoryAbi, "00000035-0000-0000-c000-000000000046", 0x00000035, 0x0000, 0x0000, 0xc0, 0x00, 0x00,
           0x00, 0x00, 0x00, 0x00, 0x46);

// A marker without methods: an object that answers it may be called from any thread.
struct IAgileObjectAbi;
// The struct stays incomplete on purpose: kIidOf needs its name as a template argument and nothing
// else. An object of ours that is called back on system threads answers this identifier in
// QueryInterface with its ordinary IUnknown pointer.
TARVEL_IID(IAgileObjectAbi, "94ea2b94-e9cc-49e0-c0ff-ee64ca8f5b90", 0x94ea2b94, 0xe9cc, 0x49e0, 0xc0, 0xff, 0xee, 0x64,
           0xca, 0x8f, 0x5b, 0x90);

// What COM asks an object for before it hands it to another apartment; an
// object that aggregates the free-threaded marshaler answers it with that
// marshaler's, so that it is passed as it is, without a proxy.
TARVEL_INTERFACE(IMarshalAbi) {
    TARVEL_IUNKNOWN_SLOTS(IMarshalAbi)
    TARVEL_METHOD(IMarshalAbi, GetUnmarshalClass, const GUID* riid, void* pv, uint32_t destContext,
                  void* pvDestContext, uint32_t flags, GUID* clsid);
    TARVEL_METHOD(IMarshalAbi, GetMarshalSizeMax, const GUID* riid, void* pv, uint32_t destContext,
                  void* pvDestContext, uint32_t flags, uint32_t* size);
    TARVEL_METHOD(IMarshalAbi, MarshalInterface, void* stream, const GUID* riid, void* pv, uint32_t destContext,
                  void* pvDestContext, uint32_t flags);
    TARVEL_METHOD(IMarshalAbi, UnmarshalInterface, void* stream, const GUID* riid, void** object);
    TARVEL_METHOD(IMarshalAbi, ReleaseMarshalData, void* stream);
    TARVEL_METHOD(IMarshalAbi, DisconnectObject, uint32_t reserved);
};
TARVEL_SLOT(IMarshalAbi, GetUnmarshalClass, 3);
TARVEL_SLOT(IMarshalAbi, GetMarshalSizeMax, 4);
TARVEL_SLOT(IMarshalAbi, MarshalInterface, 5);
TARVEL_SLOT(IMarshalAbi, UnmarshalInterface, 6);
TARVEL_SLOT(IMarshalAbi, ReleaseMarshalData, 7);
TARVEL_SLOT(IMarshalAbi, DisconnectObject, 8);
TARVEL_SLOTS(IMarshalAbi, 9);
TARVEL_IID(IMarshalAbi, "00000003-0000-0000-c000-000000000046", 0x00000003, 0x0000, 0x0000, 0xc0, 0x00, 0x00, 0x00,
           0x00, 0x00, 0x00, 0x46);

// A classic COM interface, not a Windows Runtime one, hence the short set of inherited slots. It
// is queried from an IBuffer and gives a direct pointer to the bytes, which stays usable no longer
// than the buffer object lives; the number of valid bytes comes from IBuffer's get_Length.
TARVEL_INTERFACE(IBufferByteAccess) {
    TARVEL_IUNKNOWN_SLOTS(IBufferByteAccess)
    TARVEL_METHOD(IBufferByteAccess, Buffer, uint8_t * *value);
};
TARVEL_SLOT(IBufferByteAccess, Buffer, 3);
TARVEL_SLOTS(IBufferByteAccess, 4);
// This identifier differs from IBuffer's in one digit, 905a0fef against 905a0fe0. Mixing them up
// in both spellings would pass the compile-time comparison and make QueryInterface return a vtable
// of another shape.
TARVEL_IID(IBufferByteAccess, "905a0fef-bc53-11df-8c49-001e4fc686da", 0x905a0fef, 0xbc53, 0x11df, 0x8c, 0x49, 0x00,
           0x1e, 0x4f, 0xc6, 0x86, 0xda);

// ---- Windows.Foundation ----

enum class AsyncStatus : int32_t { Started = 0, Completed = 1, Canceled = 2, Error = 3 };

// Control side of an asynchronous operation. It is a separate interface of the same object, so it
// is reached by QueryInterface from an IAsyncOperation<T>, not by a cast: slot 6 is get_Id here
// and put_Completed there.
TARVEL_INTERFACE(IAsyncInfo) {
    TARVEL_IINSPECTABLE_SLOTS(IAsyncInfo)
    TARVEL_METHOD(IAsyncInfo, get_Id, uint32_t * value);
    TARVEL_METHOD(IAsyncInfo, get_Status, AsyncStatus * value);
    // Two HRESULTs are in play: the returned one says whether the query worked, the one stored in
    // value says why the operation failed. The stored one matters when get_Status reports Error.
    TARVEL_METHOD(IAsyncInfo, get_ErrorCode, HRESULT * value);
    // A request, not a wait: the operation may still be running when this returns, and may even
    // complete normally. Its end shows in the status or in the completion handler.
    TARVEL_METHOD(IAsyncInfo, Cancel);
    // Meant for an operation that has reached a final state; closing one that is still Started is
    // refused with an error.
    TARVEL_METHOD(IAsyncInfo, Close);
};
TARVEL_SLOT(IAsyncInfo, get_Id, 6);
TARVEL_SLOT(IAsyncInfo, get_Status, 7);
TARVEL_SLOT(IAsyncInfo, get_ErrorCode, 8);
TARVEL_SLOT(IAsyncInfo, Cancel, 9);
TARVEL_SLOT(IAsyncInfo, Close, 10);
TARVEL_SLOTS(IAsyncInfo, 11);
TARVEL_IID(IAsyncInfo, "00000036-0000-0000-c000-000000000046", 0x00000036, 0x0000, 0x0000, 0xc0, 0x00, 0x00, 0x00, 0x00,
           0x00, 0x00, 0x46);

// Lets go of what an object holds at once, without waiting for the last Release. Release is still
// owed afterwards. Close is slot 6 here but slot 10 in IAsyncInfo, so the two are not
// interchangeable.
TARVEL_INTERFACE(IClosable) {
    TARVEL_IINSPECTABLE_SLOTS(IClosable)
    TARVEL_METHOD(IClosable, Close);
};
TARVEL_SLOT(IClosable, Close, 6);
TARVEL_SLOTS(IClosable, 7);
TARVEL_IID(IClosable, "30d5a829-7fa4-4026-83bb-d75bae4ea99e", 0x30d5a829, 0x7fa4, 0x4026, 0x83, 0xbb, 0xd7, 0x5b, 0xae,
           0x4e, 0xa9, 0x9e);

// Generic interfaces: T is the ABI form of the type argument (an interface
// pointer for a runtime class, the 32-bit value for an enumeration).
inline constexpr GUID kPiidIAsyncOperation = Iid("9fc2b0bb-e446-44e2-aa61-9cab8f636af2");
// These name the generic interface, not an instance of it, and are no use to QueryInterface as
// they stand. The identifier of, say, IAsyncOperation<IGattReadResult*> is computed by hashing
// this value together with the signature of the type argument, so each argument gives a different
// one.
inline constexpr GUID kPiidAsyncOperationCompletedHandler = Iid("fcdcf02c-e5d8-4478-915a-4d90b74b83a5");
inline constexpr GUID kPiidTypedEventHandler = Iid("9de1c534-6ae1-11e0-84e1-18a905bcc53f");
inline constexpr GUID kPiidIVectorView = Iid("bbe1fa4c-b0e3-4583-baef-1f1b2e483e56");
inline constexpr GUID kPiidIVector = Iid("913337e9-11a1-4345-a3a2-4e7f956e222d");
// Boxed optional values use this generic. The get_ProtocolError methods below return one, although
// their parameter is a void** placeholder.
inline constexpr GUID kPiidIReference = Iid("61c17706-2d65-11e0-9ae8-d48564015472");

// Declared ahead because the two types refer to each other: the handler's Invoke takes the
// operation, and the operation's put_Completed takes the handler.
template <typename T>
struct IAsyncOperation;

// The vtable is named first and completed after the interface. The interface holds just a pointer
// to it, so an incomplete type is enough there, while the function pointers in the vtable need the
// interface's name for self.
template <typename T>
struct IAsyncOperationCompletedHandlerVtbl;
template <typename T>
struct IAsyncOperationCompletedHandler {
    const IAsyncOperationCompletedHandlerVtbl<T>* lpVtbl;
};
template <typename T>
struct IAsyncOperationCompletedHandlerVtbl {
    // A delegate has no IInspectable part, so Invoke is slot 3. This is an interface our side
    // implements: the system calls Invoke through the vtable we supply, and an object built with
    // the longer set of slots would have GetIids called in its place.
    TARVEL_IUNKNOWN_SLOTS(IAsyncOperationCompletedHandler<T>)
    TARVEL_METHOD(IAsyncOperationCompletedHandler<T>, Invoke, IAsyncOperation<T>* asyncInfo, AsyncStatus status);
};

template <typename T>
struct IAsyncOperationVtbl;
template <typename T>
struct IAsyncOperation {
    const IAsyncOperationVtbl<T>* lpVtbl;
};
template <typename T>
struct IAsyncOperationVtbl {
    // The operation's own methods are slots 6 to 8. The status, error and cancel methods of
    // IAsyncInfo are not inherited into this vtable, although an operation implements both
    // interfaces.
    TARVEL_IINSPECTABLE_SLOTS(IAsyncOperation<T>)
    TARVEL_METHOD(IAsyncOperation<T>, put_Completed, IAsyncOperationCompletedHandler<T>* handler);
    // Gives back the handler set earlier, with a reference the caller has to release. Setting is a
    // one-time act: a second put_Completed on the same operation is refused.
    TARVEL_METHOD(IAsyncOperation<T>, get_Completed, IAsyncOperationCompletedHandler<T>** handler);
    // Valid once the status is Completed; before that the call fails. For an interface type T is a
    // pointer, and the caller owns the reference it receives. For
    // IAsyncOperation<GattCommunicationStatus> a plain 32-bit value is written and there is
    // nothing to release.
    TARVEL_METHOD(IAsyncOperation<T>, GetResults, T* result);
};

template <typename S, typename A>
struct ITypedEventHandlerVtbl;
template <typename S, typename A>
struct ITypedEventHandler {
    const ITypedEventHandlerVtbl<S, A>* lpVtbl;
};
template <typename S, typename A>
struct ITypedEventHandlerVtbl {
    using Self = ITypedEventHandler<S, A>;
    // Self is an alias because ITypedEventHandler<S, A> contains a comma, which the preprocessor
    // would read as two macro arguments. As with the completion handler, Invoke is slot 3. The
    // sender and args pointers are borrowed for the length of the call, so an implementation that
    // keeps one must AddRef it.
    TARVEL_IUNKNOWN_SLOTS(Self)
    TARVEL_METHOD(Self, Invoke, S sender, A args);
};

template <typename T>
struct IVectorView;
template <typename T>
struct IVectorViewVtbl {
    // Own slots run from 6 to 9: GetAt, get_Size, IndexOf, GetMany. The order differs from IVector
    // from slot 8 on, so a view must not be called through the IVector vtable.
    TARVEL_IINSPECTABLE_SLOTS(IVectorView<T>)
    TARVEL_METHOD(IVectorView<T>, GetAt, uint32_t index, T* result);
    // Valid indexes for GetAt run from 0 to this value minus one; with a size of 0 there is no
    // valid index, and an index beyond the end makes GetAt fail.
    TARVEL_METHOD(IVectorView<T>, get_Size, uint32_t* value);
    // The found flag has to be read before the index: an index of 0 is also what a failed search
    // reports.
    TARVEL_METHOD(IVectorView<T>, IndexOf, T value, uint32_t* index, boolean8* found);
    // Fills caller-supplied room for capacity elements and reports in count how many were written,
    // which is fewer near the end: 5 elements read from start 3 with capacity 4 give a count of 2.
    // Interface pointers received this way each carry a reference to release.
    TARVEL_METHOD(IVectorView<T>, GetMany, uint32_t start, uint32_t capacity, T* items, uint32_t* count);
};
template <typename T>
struct IVectorView {
    const IVectorViewVtbl<T>* lpVtbl;
};

template <typename T>
struct IVector;
template <typename T>
struct IVectorVtbl {
    // Own slots run from 6 to 17. GetView in slot 8 pushes IndexOf to 9, where a view has it in 8.
    TARVEL_IINSPECTABLE_SLOTS(IVector<T>)
    TARVEL_METHOD(IVector<T>, GetAt, uint32_t index, T* result);
    TARVEL_METHOD(IVector<T>, get_Size, uint32_t* value);
    TARVEL_METHOD(IVector<T>, GetView, IVectorView<T>** result);
    TARVEL_METHOD(IVector<T>, IndexOf, T value, uint32_t* index, boolean8* found);
    // SetAt replaces an existing element and leaves the size alone, while InsertAt in the next
    // slot moves later elements up by one. When elements are interface pointers, the vector takes
    // its own reference and the caller keeps its own.
    TARVEL_METHOD(IVector<T>, SetAt, uint32_t index, T value);
    TARVEL_METHOD(IVector<T>, InsertAt, uint32_t index, T value);
    TARVEL_METHOD(IVector<T>, RemoveAt, uint32_t index);
    TARVEL_METHOD(IVector<T>, Append, T value);
    TARVEL_METHOD(IVector<T>, RemoveAtEnd);
    TARVEL_METHOD(IVector<T>, Clear);
    TARVEL_METHOD(IVector<T>, GetMany, uint32_t start, uint32_t capacity, T* items, uint32_t* count);
    // Swaps the whole content for count elements read from items. The length comes before the
    // pointer, which is how the binary interface passes an array.
    TARVEL_METHOD(IVector<T>, ReplaceAll, uint32_t count, T* items);
};
template <typename T>
struct IVector {
    const IVectorVtbl<T>* lpVtbl;
};

// ---- Windows.Storage.Streams ----

TARVEL_INTERFACE(IBuffer) {
    // Describes a block of bytes without giving access to them; the bytes are reached through
    // IBufferByteAccess on the same object or through an IDataReader.
    TARVEL_IINSPECTABLE_SLOTS(IBuffer)
    TARVEL_METHOD(IBuffer, get_Capacity, uint32_t * value);
    // Length is how many bytes are in use and capacity how many fit, so a reader must go by
    // length. A buffer of capacity 512 that holds a 20-byte value reports 20 here.
    TARVEL_METHOD(IBuffer, get_Length, uint32_t * value);
    // Has to be called after writing through the raw pointer, since such writes do not move the
    // length by themselves. A value above the capacity is refused.
    TARVEL_METHOD(IBuffer, put_Length, uint32_t value);
};
TARVEL_SLOT(IBuffer, get_Capacity, 6);
TARVEL_SLOT(IBuffer, get_Length, 7);
TARVEL_SLOT(IBuffer, put_Length, 8);
TARVEL_SLOTS(IBuffer, 9);
TARVEL_IID(IBuffer, "905a0fe0-bc53-11df-8c49-001e4fc686da", 0x905a0fe0, 0xbc53, 0x11df, 0x8c, 0x49, 0x00, 0x1e, 0x4f,
           0xc6, 0x86, 0xda);

// Builds a buffer step by step: activate a writer, write the values in order, then take the result
// with DetachBuffer. Such a buffer is what the characteristic's write methods further down accept.
TARVEL_INTERFACE(IDataWriter) {
    TARVEL_IINSPECTABLE_SLOTS(IDataWriter)
    TARVEL_METHOD(IDataWriter, get_UnstoredBufferLength, uint32_t * value);
    TARVEL_METHOD(IDataWriter, get_UnicodeEncoding, int32_t * value);
    TARVEL_METHOD(IDataWriter, put_UnicodeEncoding, int32_t value);
    TARVEL_METHOD(IDataWriter, get_ByteOrder, int32_t * value);
    // Acts on the multi-byte numbers written after it, not on those already written, so it is set
    // first. WriteBytes copies its input in order and is not affected.
    TARVEL_METHOD(IDataWriter, put_ByteOrder, int32_t value);
    TARVEL_METHOD(IDataWriter, WriteByte, uint8_t value);
    // One array argument of the runtime method becomes two here, the number of bytes and then the
    // pointer. Swapping them is a type error for a typed caller.
    TARVEL_METHOD(IDataWriter, WriteBytes, uint32_t valueSize, uint8_t * value);
    TARVEL_METHOD(IDataWriter, WriteBuffer, IBuffer * buffer);
    // WriteBuffer and this method are overloads of one name in the runtime. Function pointers in a
    // struct cannot share a name, so the second has its own; the Bluetooth methods ending in
    // WithCacheModeAsync are the same case.
    TARVEL_METHOD(IDataWriter, WriteBufferRange, IBuffer * buffer, uint32_t start, uint32_t count);
    TARVEL_METHOD(IDataWriter, WriteBoolean, boolean8 value);
    // GUID is passed by value and must be declared so, because the calling convention for a
    // 16-byte struct differs between processors and the compiler works it out from the type.
    TARVEL_METHOD(IDataWriter, WriteGuid, GUID value);
    TARVEL_METHOD(IDataWriter, WriteInt16, int16_t value);
    TARVEL_METHOD(IDataWriter, WriteInt32, int32_t value);
    TARVEL_METHOD(IDataWriter, WriteInt64, int64_t value);
    TARVEL_METHOD(IDataWriter, WriteUInt16, uint16_t value);
    TARVEL_METHOD(IDataWriter, WriteUInt32, uint32_t value);
    TARVEL_METHOD(IDataWriter, WriteUInt64, uint64_t value);
    TARVEL_METHOD(IDataWriter, WriteSingle, float value);
    TARVEL_METHOD(IDataWriter, WriteDouble, double value);
    TARVEL_METHOD(IDataWriter, WriteDateTime, DateTime value);
    TARVEL_METHOD(IDataWriter, WriteTimeSpan, TimeSpan value);
    // The string itself carries no length prefix or terminator in the output. The result is the
    // number of bytes written, which depends on the encoding chosen with put_UnicodeEncoding.
    TARVEL_METHOD(IDataWriter, WriteString, HSTRING value, uint32_t * result);
    TARVEL_METHOD(IDataWriter, MeasureString, HSTRING value, uint32_t * result);
    // Stores to an attached stream. Its result type is not spelled out here, so a caller would
    // have to give the void* its proper operation type first.
    TARVEL_METHOD(IDataWriter, StoreAsync, void** result);
    TARVEL_METHOD(IDataWriter, FlushAsync, void** result);
    // Hands the filled buffer to the caller with a reference to release. The writer gives it up,
    // so this comes after the last write.
    TARVEL_METHOD(IDataWriter, DetachBuffer, IBuffer * *result);
    TARVEL_METHOD(IDataWriter, DetachStream, void** result);
};
// The numbers go up by one per method in declaration order. To add or move a method, change the
// struct and this list together; the first line that disagrees names the method in the compile
// error.
TARVEL_SLOT(IDataWriter, get_UnstoredBufferLength, 6);
TARVEL_SLOT(IDataWriter, get_UnicodeEncoding, 7);
TARVEL_SLOT(IDataWriter, put_UnicodeEncoding, 8);
TARVEL_SLOT(IDataWriter, get_ByteOrder, 9);
TARVEL_SLOT(IDataWriter, put_ByteOrder, 10);
TARVEL_SLOT(IDataWriter, WriteByte, 11);
TARVEL_SLOT(IDataWriter, WriteBytes, 12);
TARVEL_SLOT(IDataWriter, WriteBuffer, 13);
TARVEL_SLOT(IDataWriter, WriteBufferRange, 14);
TARVEL_SLOT(IDataWriter, WriteBoolean, 15);
TARVEL_SLOT(IDataWriter, WriteGuid, 16);
TARVEL_SLOT(IDataWriter, WriteInt16, 17);
TARVEL_SLOT(IDataWriter, WriteInt32, 18);
TARVEL_SLOT(IDataWriter, WriteInt64, 19);
TARVEL_SLOT(IDataWriter, WriteUInt16, 20);
TARVEL_SLOT(IDataWriter, WriteUInt32, 21);
TARVEL_SLOT(IDataWriter, WriteUInt64, 22);
TARVEL_SLOT(IDataWriter, WriteSingle, 23);
TARVEL_SLOT(IDataWriter, WriteDouble, 24);
TARVEL_SLOT(IDataWriter, WriteDateTime, 25);
TARVEL_SLOT(IDataWriter, WriteTimeSpan, 26);
TARVEL_SLOT(IDataWriter, WriteString, 27);
TARVEL_SLOT(IDataWriter, MeasureString, 28);
TARVEL_SLOT(IDataWriter, StoreAsync, 29);
TARVEL_SLOT(IDataWriter, FlushAsync, 30);
TARVEL_SLOT(IDataWriter, DetachBuffer, 31);
TARVEL_SLOT(IDataWriter, DetachStream, 32);
// 33 is the 6 inherited slots plus the 27 methods of the writer.
TARVEL_SLOTS(IDataWriter, 33);
TARVEL_IID(IDataWriter, "64b89265-d341-4922-b38a-dd4af8808c4e", 0x64b89265, 0xd341, 0x4922, 0xb3, 0x8a, 0xdd, 0x4a,
           0xf8, 0x80, 0x8c, 0x4e);

// Reads values from a buffer in order, moving forward by the size of each one. Its layout is close
// to the writer's but not equal: two stream-option slots come before ReadByte, which makes it slot
// 13 where WriteByte is 11.
TARVEL_INTERFACE(IDataReader) {
    TARVEL_IINSPECTABLE_SLOTS(IDataReader)
    TARVEL_METHOD(IDataReader, get_UnconsumedBufferLength, uint32_t * value);
    TARVEL_METHOD(IDataReader, get_UnicodeEncoding, int32_t * value);
    TARVEL_METHOD(IDataReader, put_UnicodeEncoding, int32_t value);
    TARVEL_METHOD(IDataReader, get_ByteOrder, int32_t * value);
    TARVEL_METHOD(IDataReader, put_ByteOrder, int32_t value);
    TARVEL_METHOD(IDataReader, get_InputStreamOptions, uint32_t * value);
    TARVEL_METHOD(IDataReader, put_InputStreamOptions, uint32_t value);
    TARVEL_METHOD(IDataReader, ReadByte, uint8_t * result);
    // The caller supplies room for valueSize bytes. Asking for more than
    // get_UnconsumedBufferLength reports makes the call fail, so that count is read first; a
    // 20-byte value with 4 bytes already taken leaves 16.
    TARVEL_METHOD(IDataReader, ReadBytes, uint32_t valueSize, uint8_t * value);
    // Cuts the next length bytes off as a buffer of their own, and moves the read position past
    // them.
    TARVEL_METHOD(IDataReader, ReadBuffer, uint32_t length, IBuffer * *result);
    TARVEL_METHOD(IDataReader, ReadBoolean, boolean8 * result);
    TARVEL_METHOD(IDataReader, ReadGuid, GUID * result);
    TARVEL_METHOD(IDataReader, ReadInt16, int16_t * result);
    TARVEL_METHOD(IDataReader, ReadInt32, int32_t * result);
    TARVEL_METHOD(IDataReader, ReadInt64, int64_t * result);
    TARVEL_METHOD(IDataReader, ReadUInt16, uint16_t * result);
    TARVEL_METHOD(IDataReader, ReadUInt32, uint32_t * result);
    TARVEL_METHOD(IDataReader, ReadUInt64, uint64_t * result);
    TARVEL_METHOD(IDataReader, ReadSingle, float* result);
    TARVEL_METHOD(IDataReader, ReadDouble, double* result);
    TARVEL_METHOD(IDataReader, ReadString, uint32_t codeUnitCount, HSTRING * result);
    TARVEL_METHOD(IDataReader, ReadDateTime, DateTime * result);
    TARVEL_METHOD(IDataReader, ReadTimeSpan, TimeSpan * result);
    // Needed when the reader sits on a stream, to bring data in before it is read. A reader made
    // by IDataReaderStatics FromBuffer has its bytes at once.
    TARVEL_METHOD(IDataReader, LoadAsync, uint32_t count, void** result);
    TARVEL_METHOD(IDataReader, DetachBuffer, IBuffer * *result);
    TARVEL_METHOD(IDataReader, DetachStream, void** result);
};
// The placeholder methods LoadAsync and DetachStream are checked like the rest, since a void**
// parameter changes nothing about the slot.
TARVEL_SLOT(IDataReader, get_UnconsumedBufferLength, 6);
TARVEL_SLOT(IDataReader, get_UnicodeEncoding, 7);
TARVEL_SLOT(IDataReader, put_UnicodeEncoding, 8);
TARVEL_SLOT(IDataReader, get_ByteOrder, 9);
TARVEL_SLOT(IDataReader, put_ByteOrder, 10);
TARVEL_SLOT(IDataReader, get_InputStreamOptions, 11);
TARVEL_SLOT(IDataReader, put_InputStreamOptions, 12);
TARVEL_SLOT(IDataReader, ReadByte, 13);
TARVEL_SLOT(IDataReader, ReadBytes, 14);
TARVEL_SLOT(IDataReader, ReadBuffer, 15);
TARVEL_SLOT(IDataReader, ReadBoolean, 16);
TARVEL_SLOT(IDataReader, ReadGuid, 17);
TARVEL_SLOT(IDataReader, ReadInt16, 18);
TARVEL_SLOT(IDataReader, ReadInt32, 19);
TARVEL_SLOT(IDataReader, ReadInt64, 20);
TARVEL_SLOT(IDataReader, ReadUInt16, 21);
TARVEL_SLOT(IDataReader, ReadUInt32, 22);
TARVEL_SLOT(IDataReader, ReadUInt64, 23);
TARVEL_SLOT(IDataReader, ReadSingle, 24);
TARVEL_SLOT(IDataReader, ReadDouble, 25);
TARVEL_SLOT(IDataReader, ReadString, 26);
TARVEL_SLOT(IDataReader, ReadDateTime, 27);
TARVEL_SLOT(IDataReader, ReadTimeSpan, 28);
TARVEL_SLOT(IDataReader, LoadAsync, 29);
TARVEL_SLOT(IDataReader, DetachBuffer, 30);
TARVEL_SLOT(IDataReader, DetachStream, 31);
// 26 methods after the 6 inherited slots give 32, one fewer than the writer.
TARVEL_SLOTS(IDataReader, 32);
TARVEL_IID(IDataReader, "e2b50029-b4c1-4314-a4b8-fb813a2f275e", 0xe2b50029, 0xb4c1, 0x4314, 0xa4, 0xb8, 0xfb, 0x81,
           0x3a, 0x2f, 0x27, 0x5e);

// The static side of the reader class, queried from its activation factory. The chain for a
// received value is FromBuffer, then get_UnconsumedBufferLength, then ReadBytes of that size.
TARVEL_INTERFACE(IDataReaderStatics) {
    TARVEL_IINSPECTABLE_SLOTS(IDataReaderStatics)
    TARVEL_METHOD(IDataReaderStatics, FromBuffer, IBuffer * buffer, IDataReader * *result);
};
TARVEL_SLOT(IDataReaderStatics, FromBuffer, 6);
TARVEL_SLOTS(IDataReaderStatics, 7);
TARVEL_IID(IDataReaderStatics, "11fcbfc8-f93a-471b-b121-f379e349313c", 0x11fcbfc8, 0xf93a, 0x471b, 0xb1, 0x21, 0xf3,
           0x79, 0xe3, 0x49, 0x31, 0x3c);

// ---- Windows.Devices.Bluetooth.GenericAttributeProfile (the types Bluetooth needs first) ----

enum class GattCommunicationStatus : int32_t { Success = 0, Unreachable = 1, ProtocolError = 2, AccessDenied = 3 };
enum class BluetoothCacheMode : int32_t { Cached = 0, Uncached = 1 };
enum class GattWriteOption : int32_t { WriteWithResponse = 0, WriteWithoutResponse = 1 };
enum class GattClientCharacteristicConfigurationDescriptorValue : int32_t { None = 0, Notify = 1, Indicate = 2 };
enum class BluetoothLEScanningMode : int32_t { Passive = 0, Active = 1, None = 2 };
enum class BluetoothAddressType : int32_t { Public = 0, Random = 1, Unspecified = 2 };

// Pointers to these appear in signatures before the interfaces are defined, and a declaration is
// enough for a pointer. The TARVEL_INTERFACE use further down completes the same type; a misspelt
// name here would quietly create a second, unrelated one.
struct IGattSession;
struct IGattDeviceService;
struct IGattDeviceServicesResult;
struct IGattCharacteristic;
struct IGattCharacteristicsResult;
struct IGattReadResult;
struct IGattValueChangedEventArgs;
struct IBluetoothLEDevice;
struct IBluetoothDeviceId;
struct IBluetoothLEAdvertisementWatcher;
struct IBluetoothLEAdvertisementReceivedEventArgs;
struct IBluetoothLEAdvertisementWatcherStoppedEventArgs;
struct IBluetoothLEManufacturerData;

// ---- Windows.Devices.Bluetooth ----

TARVEL_INTERFACE(IBluetoothLEDevice) {
    TARVEL_IINSPECTABLE_SLOTS(IBluetoothLEDevice)
    TARVEL_METHOD(IBluetoothLEDevice, get_DeviceId, HSTRING * value);
    // The returned string belongs to the caller and is released with WindowsDeleteString. The same
    // goes for the other HSTRING getters in these interfaces.
    TARVEL_METHOD(IBluetoothLEDevice, get_Name, HSTRING * value);
    // A synchronous getter, so it has no way to report a communication status. IBluetoothLEDevice3
    // has the asynchronous forms, whose result object carries one.
    TARVEL_METHOD(IBluetoothLEDevice, get_GattServices, IVectorView<IGattDeviceService*> * *value);
    TARVEL_METHOD(IBluetoothLEDevice, get_ConnectionStatus, int32_t * value);
    // The 48-bit device address sits in the low bits of the 64-bit value, in the same form that
    // FromBluetoothAddressAsync takes.
    TARVEL_METHOD(IBluetoothLEDevice, get_BluetoothAddress, uint64_t * value);
    TARVEL_METHOD(IBluetoothLEDevice, GetGattService, GUID serviceUuid, IGattDeviceService * *result);
    // add fills in the token, and the matching remove needs that same token, so it must be kept as
    // long as the handler is registered. The token is passed back by value.
    TARVEL_METHOD(IBluetoothLEDevice, add_NameChanged, void* handler, EventRegistrationToken* token);
    TARVEL_METHOD(IBluetoothLEDevice, remove_NameChanged, EventRegistrationToken token);
    TARVEL_METHOD(IBluetoothLEDevice, add_GattServicesChanged, void* handler, EventRegistrationToken* token);
    TARVEL_METHOD(IBluetoothLEDevice, remove_GattServicesChanged, EventRegistrationToken token);
    // The handler is a void* here, so the compiler accepts a pointer to an object of another kind.
    // What is passed must be a typed event handler for the device with IInspectable arguments, and
    // must answer QueryInterface for that instance's identifier.
    TARVEL_METHOD(IBluetoothLEDevice, add_ConnectionStatusChanged, void* handler, EventRegistrationToken* token);
    TARVEL_METHOD(IBluetoothLEDevice, remove_ConnectionStatusChanged, EventRegistrationToken token);
};
TARVEL_SLOT(IBluetoothLEDevice, get_DeviceId, 6);
TARVEL_SLOT(IBluetoothLEDevice, get_Name, 7);
TARVEL_SLOT(IBluetoothLEDevice, get_GattServices, 8);
TARVEL_SLOT(IBluetoothLEDevice, get_ConnectionStatus, 9);
TARVEL_SLOT(IBluetoothLEDevice, get_BluetoothAddress, 10);
TARVEL_SLOT(IBluetoothLEDevice, GetGattService, 11);
TARVEL_SLOT(IBluetoothLEDevice, add_NameChanged, 12);
TARVEL_SLOT(IBluetoothLEDevice, remove_NameChanged, 13);
TARVEL_SLOT(IBluetoothLEDevice, add_GattServicesChanged, 14);
TARVEL_SLOT(IBluetoothLEDevice, remove_GattServicesChanged, 15);
TARVEL_SLOT(IBluetoothLEDevice, add_ConnectionStatusChanged, 16);
TARVEL_SLOT(IBluetoothLEDevice, remove_ConnectionStatusChanged, 17);
// 12 methods, six of them in add and remove pairs, after the 6 inherited slots give 18.
TARVEL_SLOTS(IBluetoothLEDevice, 18);
TARVEL_IID(IBluetoothLEDevice, "b5ee2f7b-4ad8-4642-ac48-80a0b500e887", 0xb5ee2f7b, 0x4ad8, 0x4642, 0xac, 0x48, 0x80,
           0xa0, 0xb5, 0x00, 0xe8, 0x87);

// A later addition to the device class, published as an interface of its own so that the first
// vtable never changes. It does not contain the methods of IBluetoothLEDevice; its slot 6 is a
// different method, so it is obtained by QueryInterface on the device.
TARVEL_INTERFACE(IBluetoothLEDevice3) {
    TARVEL_IINSPECTABLE_SLOTS(IBluetoothLEDevice3)
    TARVEL_METHOD(IBluetoothLEDevice3, get_DeviceAccessInformation, void** value);
    TARVEL_METHOD(IBluetoothLEDevice3, RequestAccessAsync, void** result);
    // Starts discovery and returns at once with an operation. The caller sets a completion handler
    // on it, takes the IGattDeviceServicesResult from GetResults, and checks the status there
    // before asking for the services.
    TARVEL_METHOD(IBluetoothLEDevice3, GetGattServicesAsync, IAsyncOperation<IGattDeviceServicesResult*> * *result);
    TARVEL_METHOD(IBluetoothLEDevice3, GetGattServicesWithCacheModeAsync, BluetoothCacheMode cacheMode,
                  IAsyncOperation<IGattDeviceServicesResult*> * *result);
    TARVEL_METHOD(IBluetoothLEDevice3, GetGattServicesForUuidAsync, GUID serviceUuid,
                  IAsyncOperation<IGattDeviceServicesResult*> * *result);
    // The arguments follow the order of the name, identifier first and cache mode second. The
    // filter narrows the result to services with that identifier, so an empty list can come with a
    // Success status.
    TARVEL_METHOD(IBluetoothLEDevice3, GetGattServicesForUuidWithCacheModeAsync, GUID serviceUuid,
                  BluetoothCacheMode cacheMode, IAsyncOperation<IGattDeviceServicesResult*> * *result);
};
TARVEL_SLOT(IBluetoothLEDevice3, get_DeviceAccessInformation, 6);
TARVEL_SLOT(IBluetoothLEDevice3, RequestAccessAsync, 7);
TARVEL_SLOT(IBluetoothLEDevice3, GetGattServicesAsync, 8);
TARVEL_SLOT(IBluetoothLEDevice3, GetGattServicesWithCacheModeAsync, 9);
TARVEL_SLOT(IBluetoothLEDevice3, GetGattServicesForUuidAsync, 10);
TARVEL_SLOT(IBluetoothLEDevice3, GetGattServicesForUuidWithCacheModeAsync, 11);
TARVEL_SLOTS(IBluetoothLEDevice3, 12);
TARVEL_IID(IBluetoothLEDevice3, "aee9e493-44ac-40dc-af33-b2c13c01ca46", 0xaee9e493, 0x44ac, 0x40dc, 0xaf, 0x33, 0xb2,
           0xc1, 0x3c, 0x01, 0xca, 0x46);

// Leads from a device to its session: the identifier object it returns is what IGattSessionStatics
// FromDeviceIdAsync takes.
TARVEL_INTERFACE(IBluetoothLEDevice4) {
    TARVEL_IINSPECTABLE_SLOTS(IBluetoothLEDevice4)
    TARVEL_METHOD(IBluetoothLEDevice4, get_BluetoothDeviceId, IBluetoothDeviceId * *value);
};
TARVEL_SLOT(IBluetoothLEDevice4, get_BluetoothDeviceId, 6);
TARVEL_SLOTS(IBluetoothLEDevice4, 7);
TARVEL_IID(IBluetoothLEDevice4, "2b605031-2248-4b2f-acf0-7cee36fc5870", 0x2b605031, 0x2248, 0x4b2f, 0xac, 0xf0, 0x7c,
           0xee, 0x36, 0xfc, 0x58, 0x70);

// Where a connection starts. Both operations can complete without an error and still deliver a
// null device when the system does not know it, so the pointer from GetResults is checked before
// use. Having the device object does not by itself mean that the link is up.
TARVEL_INTERFACE(IBluetoothLEDeviceStatics) {
    TARVEL_IINSPECTABLE_SLOTS(IBluetoothLEDeviceStatics)
    TARVEL_METHOD(IBluetoothLEDeviceStatics, FromIdAsync, HSTRING deviceId,
                  IAsyncOperation<IBluetoothLEDevice*> * *result);
    TARVEL_METHOD(IBluetoothLEDeviceStatics, FromBluetoothAddressAsync, uint64_t bluetoothAddress,
                  IAsyncOperation<IBluetoothLEDevice*> * *result);
    TARVEL_METHOD(IBluetoothLEDeviceStatics, GetDeviceSelector, HSTRING * result);
};
TARVEL_SLOT(IBluetoothLEDeviceStatics, FromIdAsync, 6);
TARVEL_SLOT(IBluetoothLEDeviceStatics, FromBluetoothAddressAsync, 7);
TARVEL_SLOT(IBluetoothLEDeviceStatics, GetDeviceSelector, 8);
TARVEL_SLOTS(IBluetoothLEDeviceStatics, 9);
TARVEL_IID(IBluetoothLEDeviceStatics, "c8cf1a19-f0b6-4bf0-8689-41303de2d9f4", 0xc8cf1a19, 0xf0b6, 0x4bf0, 0x86, 0x89,
           0x41, 0x30, 0x3d, 0xe2, 0xd9, 0xf4);

TARVEL_INTERFACE(IBluetoothLEDeviceStatics2) {
    TARVEL_IINSPECTABLE_SLOTS(IBluetoothLEDeviceStatics2)
    TARVEL_METHOD(IBluetoothLEDeviceStatics2, GetDeviceSelectorFromPairingState, boolean8 pairingState,
                  HSTRING * result);
    TARVEL_METHOD(IBluetoothLEDeviceStatics2, GetDeviceSelectorFromConnectionStatus, int32_t connectionStatus,
                  HSTRING * result);
    TARVEL_METHOD(IBluetoothLEDeviceStatics2, GetDeviceSelectorFromDeviceName, HSTRING deviceName, HSTRING * result);
    TARVEL_METHOD(IBluetoothLEDeviceStatics2, GetDeviceSelectorFromBluetoothAddress, uint64_t bluetoothAddress,
                  HSTRING * result);
    TARVEL_METHOD(IBluetoothLEDeviceStatics2, GetDeviceSelectorFromBluetoothAddressWithBluetoothAddressType,
                  uint64_t bluetoothAddress, BluetoothAddressType bluetoothAddressType, HSTRING * result);
    TARVEL_METHOD(IBluetoothLEDeviceStatics2, GetDeviceSelectorFromAppearance, void* appearance, HSTRING* result);
    TARVEL_METHOD(IBluetoothLEDeviceStatics2, FromBluetoothAddressWithBluetoothAddressTypeAsync,
                  uint64_t bluetoothAddress, BluetoothAddressType bluetoothAddressType,
                  IAsyncOperation<IBluetoothLEDevice*> * *operation);
};
TARVEL_SLOT(IBluetoothLEDeviceStatics2, GetDeviceSelectorFromPairingState, 6);
TARVEL_SLOT(IBluetoothLEDeviceStatics2, GetDeviceSelectorFromConnectionStatus, 7);
TARVEL_SLOT(IBluetoothLEDeviceStatics2, GetDeviceSelectorFromDeviceName, 8);
TARVEL_SLOT(IBluetoothLEDeviceStatics2, GetDeviceSelectorFromBluetoothAddress, 9);
TARVEL_SLOT(IBluetoothLEDeviceStatics2, GetDeviceSelectorFromBluetoothAddressWithBluetoothAddressType, 10);
TARVEL_SLOT(IBluetoothLEDeviceStatics2, GetDeviceSelectorFromAppearance, 11);
TARVEL_SLOT(IBluetoothLEDeviceStatics2, FromBluetoothAddressWithBluetoothAddressTypeAsync, 12);
TARVEL_SLOTS(IBluetoothLEDeviceStatics2, 13);
TARVEL_IID(IBluetoothLEDeviceStatics2, "5f12c06b-3bac-43e8-ad16-563271bd41c2", 0x5f12c06b, 0x3bac, 0x43e8, 0xad, 0x16,
           0x56, 0x32, 0x71, 0xbd, 0x41, 0xc2);

// An object form of the device identifier. The text form is its get_Id, and
// IBluetoothDeviceIdStatics below turns such text back into an object.
TARVEL_INTERFACE(IBluetoothDeviceId) {
    TARVEL_IINSPECTABLE_SLOTS(IBluetoothDeviceId)
    TARVEL_METHOD(IBluetoothDeviceId, get_Id, HSTRING * value);
    // A runtime boolean is one byte, unlike the four-byte BOOL of the Win32 calls, so the variable
    // passed here must be of the one-byte type.
    TARVEL_METHOD(IBluetoothDeviceId, get_IsClassicDevice, boolean8 * value);
    TARVEL_METHOD(IBluetoothDeviceId, get_IsLowEnergyDevice, boolean8 * value);
};
TARVEL_SLOT(IBluetoothDeviceId, get_Id, 6);
TARVEL_SLOT(IBluetoothDeviceId, get_IsClassicDevice, 7);
TARVEL_SLOT(IBluetoothDeviceId, get_IsLowEnergyDevice, 8);
TARVEL_SLOTS(IBluetoothDeviceId, 9);
TARVEL_IID(IBluetoothDeviceId, "c17949af-57c1-4642-bcce-e6c06b20ae76", 0xc17949af, 0x57c1, 0x4642, 0xbc, 0xce, 0xe6,
           0xc0, 0x6b, 0x20, 0xae, 0x76);

// The second way to an identifier object, for a caller that has the device's text identifier and
// no device object.
TARVEL_INTERFACE(IBluetoothDeviceIdStatics) {
    TARVEL_IINSPECTABLE_SLOTS(IBluetoothDeviceIdStatics)
    TARVEL_METHOD(IBluetoothDeviceIdStatics, FromId, HSTRING deviceId, IBluetoothDeviceId * *result);
};
TARVEL_SLOT(IBluetoothDeviceIdStatics, FromId, 6);
TARVEL_SLOTS(IBluetoothDeviceIdStatics, 7);
TARVEL_IID(IBluetoothDeviceIdStatics, "a7884e67-3efb-4f31-bbc2-810e09977404", 0xa7884e67, 0x3efb, 0x4f31, 0xbb, 0xc2,
           0x81, 0x0e, 0x09, 0x97, 0x74, 0x04);

// ---- Windows.Devices.Bluetooth.Advertisement ----

using AdvertisementWatcherEventHandler =
    ITypedEventHandler<IBluetoothLEAdvertisementWatcher*, IBluetoothLEAdvertisementReceivedEventArgs*>;
using AdvertisementWatcherStoppedHandler =
    ITypedEventHandler<IBluetoothLEAdvertisementWatcher*, IBluetoothLEAdvertisementWatcherStoppedEventArgs*>;

// Scans for advertisements and reports each through an event. The usual order is to set the
// scanning mode, add the Received and Stopped handlers, and call Start, so that nothing arrives
// before a handler is there to take it.
TARVEL_INTERFACE(IBluetoothLEAdvertisementWatcher) {
    TARVEL_IINSPECTABLE_SLOTS(IBluetoothLEAdvertisementWatcher)
    TARVEL_METHOD(IBluetoothLEAdvertisementWatcher, get_MinSamplingInterval, TimeSpan * value);
    TARVEL_METHOD(IBluetoothLEAdvertisementWatcher, get_MaxSamplingInterval, TimeSpan * value);
    TARVEL_METHOD(IBluetoothLEAdvertisementWatcher, get_MinOutOfRangeTimeout, TimeSpan * value);
    TARVEL_METHOD(IBluetoothLEAdvertisementWatcher, get_MaxOutOfRangeTimeout, TimeSpan * value);
    TARVEL_METHOD(IBluetoothLEAdvertisementWatcher, get_Status, int32_t * value);
    TARVEL_METHOD(IBluetoothLEAdvertisementWatcher, get_ScanningMode, BluetoothLEScanningMode * value);
    // Takes effect on the scan started after it, so it is called before Start.
    TARVEL_METHOD(IBluetoothLEAdvertisementWatcher, put_ScanningMode, BluetoothLEScanningMode value);
    TARVEL_METHOD(IBluetoothLEAdvertisementWatcher, get_SignalStrengthFilter, void** value);
    TARVEL_METHOD(IBluetoothLEAdvertisementWatcher, put_SignalStrengthFilter, void* value);
    TARVEL_METHOD(IBluetoothLEAdvertisementWatcher, get_AdvertisementFilter, void** value);
    TARVEL_METHOD(IBluetoothLEAdvertisementWatcher, put_AdvertisementFilter, void* value);
    // Success here means that the request was taken. A scan that ends later, for instance because
    // the radio is switched off, is reported through the Stopped event.
    TARVEL_METHOD(IBluetoothLEAdvertisementWatcher, Start);
    // Ends the scan but leaves the handlers registered. They are taken off with the two remove
    // methods and their tokens.
    TARVEL_METHOD(IBluetoothLEAdvertisementWatcher, Stop);
    // The typed handler makes the compiler check sender and argument types. The watcher holds its
    // own reference to the handler until remove_Received, so an object the handler points to must
    // outlive the registration or be guarded by the handler.
    TARVEL_METHOD(IBluetoothLEAdvertisementWatcher, add_Received, AdvertisementWatcherEventHandler * handler,
                  EventRegistrationToken * token);
    TARVEL_METHOD(IBluetoothLEAdvertisementWatcher, remove_Received, EventRegistrationToken token);
    TARVEL_METHOD(IBluetoothLEAdvertisementWatcher, add_Stopped, AdvertisementWatcherStoppedHandler * handler,
                  EventRegistrationToken * token);
    TARVEL_METHOD(IBluetoothLEAdvertisementWatcher, remove_Stopped, EventRegistrationToken token);
};
TARVEL_SLOT(IBluetoothLEAdvertisementWatcher, get_MinSamplingInterval, 6);
TARVEL_SLOT(IBluetoothLEAdvertisementWatcher, get_MaxSamplingInterval, 7);
TARVEL_SLOT(IBluetoothLEAdvertisementWatcher, get_MinOutOfRangeTimeout, 8);
TARVEL_SLOT(IBluetoothLEAdvertisementWatcher, get_MaxOutOfRangeTimeout, 9);
TARVEL_SLOT(IBluetoothLEAdvertisementWatcher, get_Status, 10);
TARVEL_SLOT(IBluetoothLEAdvertisementWatcher, get_ScanningMode, 11);
TARVEL_SLOT(IBluetoothLEAdvertisementWatcher, put_ScanningMode, 12);
TARVEL_SLOT(IBluetoothLEAdvertisementWatcher, get_SignalStrengthFilter, 13);
TARVEL_SLOT(IBluetoothLEAdvertisementWatcher, put_SignalStrengthFilter, 14);
TARVEL_SLOT(IBluetoothLEAdvertisementWatcher, get_AdvertisementFilter, 15);
TARVEL_SLOT(IBluetoothLEAdvertisementWatcher, put_AdvertisementFilter, 16);
TARVEL_SLOT(IBluetoothLEAdvertisementWatcher, Start, 17);
TARVEL_SLOT(IBluetoothLEAdvertisementWatcher, Stop, 18);
TARVEL_SLOT(IBluetoothLEAdvertisementWatcher, add_Received, 19);
TARVEL_SLOT(IBluetoothLEAdvertisementWatcher, remove_Received, 20);
TARVEL_SLOT(IBluetoothLEAdvertisementWatcher, add_Stopped, 21);
TARVEL_SLOT(IBluetoothLEAdvertisementWatcher, remove_Stopped, 22);
// 17 methods after the 6 inherited slots give 23; the last one, remove_Stopped, is slot 22.
TARVEL_SLOTS(IBluetoothLEAdvertisementWatcher, 23);
TARVEL_IID(IBluetoothLEAdvertisementWatcher, "a6ac336f-f3d3-4297-8d6c-c81ea6623f40", 0xa6ac336f, 0xf3d3, 0x4297, 0x8d,
           0x6c, 0xc8, 0x1e, 0xa6, 0x62, 0x3f, 0x40);

// The content of one received packet. A device may spread its data over an advertisement and a
// scan response, which arrive as separate events, so a field missing here may come in the other
// one.
TARVEL_INTERFACE(IBluetoothLEAdvertisement) {
    TARVEL_IINSPECTABLE_SLOTS(IBluetoothLEAdvertisement)
    TARVEL_METHOD(IBluetoothLEAdvertisement, get_Flags, void** value);
    TARVEL_METHOD(IBluetoothLEAdvertisement, put_Flags, void* value);
    // An advertisement that carries no name yields an empty string, not a failure.
    TARVEL_METHOD(IBluetoothLEAdvertisement, get_LocalName, HSTRING * value);
    TARVEL_METHOD(IBluetoothLEAdvertisement, put_LocalName, HSTRING value);
    // The element type is GUID itself, not a pointer, so GetAt copies 16 bytes into the caller's
    // variable and there is no element to release. The vector does have to be released.
    TARVEL_METHOD(IBluetoothLEAdvertisement, get_ServiceUuids, IVector<GUID> * *value);
    // Here the elements are interface pointers, so each GetAt adds a reference to release besides
    // the one for the vector.
    TARVEL_METHOD(IBluetoothLEAdvertisement, get_ManufacturerData, IVector<IBluetoothLEManufacturerData*> * *value);
    TARVEL_METHOD(IBluetoothLEAdvertisement, get_DataSections, void** value);
    // Returns a fixed view, not the changeable vector of the getter above. Several entries for one
    // company are possible, hence a list.
    TARVEL_METHOD(IBluetoothLEAdvertisement, GetManufacturerDataByCompanyId, uint16_t companyId,
                  IVectorView<IBluetoothLEManufacturerData*> * *result);
    TARVEL_METHOD(IBluetoothLEAdvertisement, GetSectionsByType, uint8_t type, void** result);
};
TARVEL_SLOT(IBluetoothLEAdvertisement, get_Flags, 6);
TARVEL_SLOT(IBluetoothLEAdvertisement, put_Flags, 7);
TARVEL_SLOT(IBluetoothLEAdvertisement, get_LocalName, 8);
TARVEL_SLOT(IBluetoothLEAdvertisement, put_LocalName, 9);
TARVEL_SLOT(IBluetoothLEAdvertisement, get_ServiceUuids, 10);
TARVEL_SLOT(IBluetoothLEAdvertisement, get_ManufacturerData, 11);
TARVEL_SLOT(IBluetoothLEAdvertisement, get_DataSections, 12);
TARVEL_SLOT(IBluetoothLEAdvertisement, GetManufacturerDataByCompanyId, 13);
TARVEL_SLOT(IBluetoothLEAdvertisement, GetSectionsByType, 14);
TARVEL_SLOTS(IBluetoothLEAdvertisement, 15);
TARVEL_IID(IBluetoothLEAdvertisement, "066fb2b7-33d1-4e7d-8367-cf81d0f79653", 0x066fb2b7, 0x33d1, 0x4e7d, 0x83, 0x67,
           0xcf, 0x81, 0xd0, 0xf7, 0x96, 0x53);

// What the Received handler gets as its second argument. The signal strength and the address
// belong to the event, while the name, services and manufacturer data are one step further, behind
// get_Advertisement.
TARVEL_INTERFACE(IBluetoothLEAdvertisementReceivedEventArgs) {
    TARVEL_IINSPECTABLE_SLOTS(IBluetoothLEAdvertisementReceivedEventArgs)
    TARVEL_METHOD(IBluetoothLEAdvertisementReceivedEventArgs, get_RawSignalStrengthInDBm, int16_t * value);
    // This value is what a later FromBluetoothAddressAsync needs, so a scan can pass it on without
    // keeping the event object.
    TARVEL_METHOD(IBluetoothLEAdvertisementReceivedEventArgs, get_BluetoothAddress, uint64_t * value);
    // Tells an advertisement from a scan response, which helps when the two halves of a device's
    // data are put together.
    TARVEL_METHOD(IBluetoothLEAdvertisementReceivedEventArgs, get_AdvertisementType, int32_t * value);
    TARVEL_METHOD(IBluetoothLEAdvertisementReceivedEventArgs, get_Timestamp, DateTime * value);
    TARVEL_METHOD(IBluetoothLEAdvertisementReceivedEventArgs, get_Advertisement, IBluetoothLEAdvertisement * *value);
};
TARVEL_SLOT(IBluetoothLEAdvertisementReceivedEventArgs, get_RawSignalStrengthInDBm, 6);
TARVEL_SLOT(IBluetoothLEAdvertisementReceivedEventArgs, get_BluetoothAddress, 7);
TARVEL_SLOT(IBluetoothLEAdvertisementReceivedEventArgs, get_AdvertisementType, 8);
TARVEL_SLOT(IBluetoothLEAdvertisementReceivedEventArgs, get_Timestamp, 9);
TARVEL_SLOT(IBluetoothLEAdvertisementReceivedEventArgs, get_Advertisement, 10);
TARVEL_SLOTS(IBluetoothLEAdvertisementReceivedEventArgs, 11);
TARVEL_IID(IBluetoothLEAdvertisementReceivedEventArgs, "27987ddf-e596-41be-8d43-9e6731d4a913", 0x27987ddf, 0xe596,
           0x41be, 0x8d, 0x43, 0x9e, 0x67, 0x31, 0xd4, 0xa9, 0x13);

// From Windows 10 2004 on; older systems answer E_NOINTERFACE.
TARVEL_INTERFACE(IBluetoothLEAdvertisementReceivedEventArgs2) {
    TARVEL_IINSPECTABLE_SLOTS(IBluetoothLEAdvertisementReceivedEventArgs2)
    TARVEL_METHOD(IBluetoothLEAdvertisementReceivedEventArgs2, get_BluetoothAddressType, BluetoothAddressType * value);
    TARVEL_METHOD(IBluetoothLEAdvertisementReceivedEventArgs2, get_TransmitPowerLevelInDBm, void** value);
};
TARVEL_SLOT(IBluetoothLEAdvertisementReceivedEventArgs2, get_BluetoothAddressType, 6);
TARVEL_SLOT(IBluetoothLEAdvertisementReceivedEventArgs2, get_TransmitPowerLevelInDBm, 7);
TARVEL_SLOTS(IBluetoothLEAdvertisementReceivedEventArgs2, 8);
TARVEL_IID(IBluetoothLEAdvertisementReceivedEventArgs2, "12d9c87b-0399-5f0e-a348-53b02b6b162e", 0x12d9c87b, 0x0399,
           0x5f0e, 0xa3, 0x48, 0x53, 0xb0, 0x2b, 0x6b, 0x16, 0x2e);

// Second argument of the Stopped handler. Its error value separates a scan that ended by request,
// which reports success, from one that the system broke off.
TARVEL_INTERFACE(IBluetoothLEAdvertisementWatcherStoppedEventArgs) {
    TARVEL_IINSPECTABLE_SLOTS(IBluetoothLEAdvertisementWatcherStoppedEventArgs)
    TARVEL_METHOD(IBluetoothLEAdvertisementWatcherStoppedEventArgs, get_Error, int32_t * value);
};
TARVEL_SLOT(IBluetoothLEAdvertisementWatcherStoppedEventArgs, get_Error, 6);
TARVEL_SLOTS(IBluetoothLEAdvertisementWatcherStoppedEventArgs, 7);
TARVEL_IID(IBluetoothLEAdvertisementWatcherStoppedEventArgs, "dd40f84d-e7b9-43e3-9c04-0685d085fd8c", 0xdd40f84d, 0xe7b9,
           0x43e3, 0x9c, 0x04, 0x06, 0x85, 0xd0, 0x85, 0xfd, 0x8c);

// One entry of the manufacturer data. The company number is split off already, so the buffer
// starts with the first byte after it: a 6-byte field on the air gives a 2-byte number and a
// buffer of length 4.
TARVEL_INTERFACE(IBluetoothLEManufacturerData) {
    TARVEL_IINSPECTABLE_SLOTS(IBluetoothLEManufacturerData)
    TARVEL_METHOD(IBluetoothLEManufacturerData, get_CompanyId, uint16_t * value);
    TARVEL_METHOD(IBluetoothLEManufacturerData, put_CompanyId, uint16_t value);
    TARVEL_METHOD(IBluetoothLEManufacturerData, get_Data, IBuffer * *value);
    TARVEL_METHOD(IBluetoothLEManufacturerData, put_Data, IBuffer * value);
};
TARVEL_SLOT(IBluetoothLEManufacturerData, get_CompanyId, 6);
TARVEL_SLOT(IBluetoothLEManufacturerData, put_CompanyId, 7);
TARVEL_SLOT(IBluetoothLEManufacturerData, get_Data, 8);
TARVEL_SLOT(IBluetoothLEManufacturerData, put_Data, 9);
TARVEL_SLOTS(IBluetoothLEManufacturerData, 10);
TARVEL_IID(IBluetoothLEManufacturerData, "912dba18-6963-4533-b061-4694dafb34e5", 0x912dba18, 0x6963, 0x4533, 0xb0, 0x61,
           0x46, 0x94, 0xda, 0xfb, 0x34, 0xe5);

// ---- Windows.Devices.Bluetooth.GenericAttributeProfile ----

TARVEL_INTERFACE(IGattSession) {
    // The session covers the link to one device as a whole, where a service or characteristic
    // covers a part of it.
    TARVEL_IINSPECTABLE_SLOTS(IGattSession)
    TARVEL_METHOD(IGattSession, get_DeviceId, IBluetoothDeviceId * *value);
    TARVEL_METHOD(IGattSession, get_CanMaintainConnection, boolean8 * value);
    // The setter comes before its getter here, slot 8 and then 9, the reverse of the other
    // properties in these interfaces. The setting asks the system to keep the link up while the
    // session object is in use; get_CanMaintainConnection tells beforehand whether that is
    // possible.
    TARVEL_METHOD(IGattSession, put_MaintainConnection, boolean8 value);
    TARVEL_METHOD(IGattSession, get_MaintainConnection, boolean8 * value);
    // The size counts the whole attribute packet. A write or a notification spends 3 bytes of it
    // on its header, so a value of 23 leaves 20 bytes for data. It can grow after the connection
    // is made, which is what MaxPduSizeChanged reports.
    TARVEL_METHOD(IGattSession, get_MaxPduSize, uint16_t * value);
    TARVEL_METHOD(IGattSession, get_SessionStatus, int32_t * value);
    TARVEL_METHOD(IGattSession, add_MaxPduSizeChanged, void* handler, EventRegistrationToken* token);
    TARVEL_METHOD(IGattSession, remove_MaxPduSizeChanged, EventRegistrationToken token);
    TARVEL_METHOD(IGattSession, add_SessionStatusChanged, void* handler, EventRegistrationToken* token);
    TARVEL_METHOD(IGattSession, remove_SessionStatusChanged, EventRegistrationToken token);
};
TARVEL_SLOT(IGattSession, get_DeviceId, 6);
TARVEL_SLOT(IGattSession, get_CanMaintainConnection, 7);
TARVEL_SLOT(IGattSession, put_MaintainConnection, 8);
TARVEL_SLOT(IGattSession, get_MaintainConnection, 9);
TARVEL_SLOT(IGattSession, get_MaxPduSize, 10);
TARVEL_SLOT(IGattSession, get_SessionStatus, 11);
TARVEL_SLOT(IGattSession, add_MaxPduSizeChanged, 12);
TARVEL_SLOT(IGattSession, remove_MaxPduSizeChanged, 13);
TARVEL_SLOT(IGattSession, add_SessionStatusChanged, 14);
TARVEL_SLOT(IGattSession, remove_SessionStatusChanged, 15);
TARVEL_SLOTS(IGattSession, 16);
TARVEL_IID(IGattSession, "d23b5143-e04e-4c24-999c-9c256f9856b1", 0xd23b5143, 0xe04e, 0x4c24, 0x99, 0x9c, 0x9c, 0x25,
           0x6f, 0x98, 0x56, 0xb1);

// Takes the identifier object, not its text. The operation gives an IGattSession that the caller
// keeps for as long as the session's settings should last.
TARVEL_INTERFACE(IGattSessionStatics) {
    TARVEL_IINSPECTABLE_SLOTS(IGattSessionStatics)
    TARVEL_METHOD(IGattSessionStatics, FromDeviceIdAsync, IBluetoothDeviceId * deviceId,
                  IAsyncOperation<IGattSession*> * *result);
};
TARVEL_SLOT(IGattSessionStatics, FromDeviceIdAsync, 6);
TARVEL_SLOTS(IGattSessionStatics, 7);
TARVEL_IID(IGattSessionStatics, "2e65b95c-539f-4db7-82a8-73bdbbf73ebf", 0x2e65b95c, 0x539f, 0x4db7, 0x82, 0xa8, 0x73,
           0xbd, 0xbb, 0xf7, 0x3e, 0xbf);

// Adds a third level of failure. The HRESULT says whether a call was accepted, AsyncStatus whether
// the operation ran, and get_Status whether the device answered; an unreachable device can show up
// at this last level alone, with the first two successful.
TARVEL_INTERFACE(IGattDeviceServicesResult) {
    TARVEL_IINSPECTABLE_SLOTS(IGattDeviceServicesResult)
    TARVEL_METHOD(IGattDeviceServicesResult, get_Status, GattCommunicationStatus * value);
    // Holds a boxed byte when the status is ProtocolError and is null otherwise, so the pointer
    // needs a check even when the call succeeds.
    TARVEL_METHOD(IGattDeviceServicesResult, get_ProtocolError, void** value);
    TARVEL_METHOD(IGattDeviceServicesResult, get_Services, IVectorView<IGattDeviceService*> * *value);
};
TARVEL_SLOT(IGattDeviceServicesResult, get_Status, 6);
TARVEL_SLOT(IGattDeviceServicesResult, get_ProtocolError, 7);
TARVEL_SLOT(IGattDeviceServicesResult, get_Services, 8);
TARVEL_SLOTS(IGattDeviceServicesResult, 9);
TARVEL_IID(IGattDeviceServicesResult, "171dd3ee-016d-419d-838a-576cf475a3d8", 0x171dd3ee, 0x016d, 0x419d, 0x83, 0x8a,
           0x57, 0x6c, 0xf4, 0x75, 0xa3, 0xd8);

TARVEL_INTERFACE(IGattDeviceService) {
    TARVEL_IINSPECTABLE_SLOTS(IGattDeviceService)
    TARVEL_METHOD(IGattDeviceService, GetCharacteristics, GUID characteristicUuid,
                  IVectorView<IGattCharacteristic*> * *result);
    // Included services are services that this one refers to, and they come back as the same
    // interface type.
    TARVEL_METHOD(IGattDeviceService, GetIncludedServices, GUID serviceUuid,
                  IVectorView<IGattDeviceService*> * *result);
    TARVEL_METHOD(IGattDeviceService, get_DeviceId, HSTRING * value);
    TARVEL_METHOD(IGattDeviceService, get_Uuid, GUID * value);
    // The handle marks the place in the device's attribute table. It tells apart two services with
    // an equal identifier.
    TARVEL_METHOD(IGattDeviceService, get_AttributeHandle, uint16_t * value);
};
TARVEL_SLOT(IGattDeviceService, GetCharacteristics, 6);
TARVEL_SLOT(IGattDeviceService, GetIncludedServices, 7);
TARVEL_SLOT(IGattDeviceService, get_DeviceId, 8);
TARVEL_SLOT(IGattDeviceService, get_Uuid, 9);
TARVEL_SLOT(IGattDeviceService, get_AttributeHandle, 10);
TARVEL_SLOTS(IGattDeviceService, 11);
TARVEL_IID(IGattDeviceService, "ac7b7c05-b33c-47cf-990f-6b8f5577df71", 0xac7b7c05, 0xb33c, 0x47cf, 0x99, 0x0f, 0x6b,
           0x8f, 0x55, 0x77, 0xdf, 0x71);

// The views of services hold IGattDeviceService pointers, so this interface is queried from each
// one before its characteristics can be looked up asynchronously.
TARVEL_INTERFACE(IGattDeviceService3) {
    TARVEL_IINSPECTABLE_SLOTS(IGattDeviceService3)
    TARVEL_METHOD(IGattDeviceService3, get_DeviceAccessInformation, void** value);
    // A shorter way to the session than IGattSessionStatics, once a service is at hand.
    TARVEL_METHOD(IGattDeviceService3, get_Session, IGattSession * *value);
    TARVEL_METHOD(IGattDeviceService3, get_SharingMode, int32_t * value);
    TARVEL_METHOD(IGattDeviceService3, RequestAccessAsync, void** result);
    // The sharing mode says whether other programs may use the service at the same time.
    TARVEL_METHOD(IGattDeviceService3, OpenAsync, int32_t sharingMode, void** result);
    TARVEL_METHOD(IGattDeviceService3, GetCharacteristicsAsync, IAsyncOperation<IGattCharacteristicsResult*> * *result);
    // Follows the pattern of the service lookup on the device: start, wait for completion, check
    // the result's status, then walk the view.
    TARVEL_METHOD(IGattDeviceService3, GetCharacteristicsWithCacheModeAsync, BluetoothCacheMode cacheMode,
                  IAsyncOperation<IGattCharacteristicsResult*> * *result);
    TARVEL_METHOD(IGattDeviceService3, GetCharacteristicsForUuidAsync, GUID characteristicUuid,
                  IAsyncOperation<IGattCharacteristicsResult*> * *result);
    TARVEL_METHOD(IGattDeviceService3, GetCharacteristicsForUuidWithCacheModeAsync, GUID characteristicUuid,
                  BluetoothCacheMode cacheMode, IAsyncOperation<IGattCharacteristicsResult*> * *result);
    TARVEL_METHOD(IGattDeviceService3, GetIncludedServicesAsync, IAsyncOperation<IGattDeviceServicesResult*> * *result);
    TARVEL_METHOD(IGattDeviceService3, GetIncludedServicesWithCacheModeAsync, BluetoothCacheMode cacheMode,
                  IAsyncOperation<IGattDeviceServicesResult*> * *result);
    TARVEL_METHOD(IGattDeviceService3, GetIncludedServicesForUuidAsync, GUID serviceUuid,
                  IAsyncOperation<IGattDeviceServicesResult*> * *result);
    TARVEL_METHOD(IGattDeviceService3, GetIncludedServicesForUuidWithCacheModeAsync, GUID serviceUuid,
                  BluetoothCacheMode cacheMode, IAsyncOperation<IGattDeviceServicesResult*> * *result);
};
// The four lookups for characteristics take slots 11 to 14 and the four for included services 15
// to 18, in the same inner order. A method put in the wrong group would have a matching signature
// shape, and these lines are what would catch it.
TARVEL_SLOT(IGattDeviceService3, get_DeviceAccessInformation, 6);
TARVEL_SLOT(IGattDeviceService3, get_Session, 7);
TARVEL_SLOT(IGattDeviceService3, get_SharingMode, 8);
TARVEL_SLOT(IGattDeviceService3, RequestAccessAsync, 9);
TARVEL_SLOT(IGattDeviceService3, OpenAsync, 10);
TARVEL_SLOT(IGattDeviceService3, GetCharacteristicsAsync, 11);
TARVEL_SLOT(IGattDeviceService3, GetCharacteristicsWithCacheModeAsync, 12);
TARVEL_SLOT(IGattDeviceService3, GetCharacteristicsForUuidAsync, 13);
TARVEL_SLOT(IGattDeviceService3, GetCharacteristicsForUuidWithCacheModeAsync, 14);
TARVEL_SLOT(IGattDeviceService3, GetIncludedServicesAsync, 15);
TARVEL_SLOT(IGattDeviceService3, GetIncludedServicesWithCacheModeAsync, 16);
TARVEL_SLOT(IGattDeviceService3, GetIncludedServicesForUuidAsync, 17);
TARVEL_SLOT(IGattDeviceService3, GetIncludedServicesForUuidWithCacheModeAsync, 18);
TARVEL_SLOTS(IGattDeviceService3, 19);
TARVEL_IID(IGattDeviceService3, "b293a950-0c53-437c-a9b3-5c3210c6e569", 0xb293a950, 0x0c53, 0x437c, 0xa9, 0xb3, 0x5c,
           0x32, 0x10, 0xc6, 0xe5, 0x69);

// Has the same three slots as IGattDeviceServicesResult but a different element type in the view,
// so the two identifiers keep them apart at run time.
TARVEL_INTERFACE(IGattCharacteristicsResult) {
    TARVEL_IINSPECTABLE_SLOTS(IGattCharacteristicsResult)
    TARVEL_METHOD(IGattCharacteristicsResult, get_Status, GattCommunicationStatus * value);
    TARVEL_METHOD(IGattCharacteristicsResult, get_ProtocolError, void** value);
    TARVEL_METHOD(IGattCharacteristicsResult, get_Characteristics, IVectorView<IGattCharacteristic*> * *value);
};
TARVEL_SLOT(IGattCharacteristicsResult, get_Status, 6);
TARVEL_SLOT(IGattCharacteristicsResult, get_ProtocolError, 7);
TARVEL_SLOT(IGattCharacteristicsResult, get_Characteristics, 8);
TARVEL_SLOTS(IGattCharacteristicsResult, 9);
TARVEL_IID(IGattCharacteristicsResult, "1194945c-b257-4f3e-9db7-f68bc9a9aef2", 0x1194945c, 0xb257, 0x4f3e, 0x9d, 0xb7,
           0xf6, 0x8b, 0xc9, 0xa9, 0xae, 0xf2);

using ValueChangedHandler = ITypedEventHandler<IGattCharacteristic*, IGattValueChangedEventArgs*>;

TARVEL_INTERFACE(IGattCharacteristic) {
    TARVEL_IINSPECTABLE_SLOTS(IGattCharacteristic)
    TARVEL_METHOD(IGattCharacteristic, GetDescriptors, GUID descriptorUuid, void** result);
    // A set of bit flags, to be tested with a mask and not compared as a whole: 0x12 is Read,
    // 0x02, together with Notify, 0x10. It tells whether Notify or Indicate is the value to write
    // to the configuration descriptor.
    TARVEL_METHOD(IGattCharacteristic, get_CharacteristicProperties, uint32_t * value);
    TARVEL_METHOD(IGattCharacteristic, get_ProtectionLevel, int32_t * value);
    TARVEL_METHOD(IGattCharacteristic, put_ProtectionLevel, int32_t value);
    TARVEL_METHOD(IGattCharacteristic, get_UserDescription, HSTRING * value);
    TARVEL_METHOD(IGattCharacteristic, get_Uuid, GUID * value);
    TARVEL_METHOD(IGattCharacteristic, get_AttributeHandle, uint16_t * value);
    TARVEL_METHOD(IGattCharacteristic, get_PresentationFormats, void** value);
    TARVEL_METHOD(IGattCharacteristic, ReadValueAsync, IAsyncOperation<IGattReadResult*> * *result);
    TARVEL_METHOD(IGattCharacteristic, ReadValueWithCacheModeAsync, BluetoothCacheMode cacheMode,
                  IAsyncOperation<IGattReadResult*> * *result);
    // The result type is an enumeration, so GetResults stores the status directly and there is no
    // result object to ask. This form waits for the device's response.
    TARVEL_METHOD(IGattCharacteristic, WriteValueAsync, IBuffer * value,
                  IAsyncOperation<GattCommunicationStatus> * *result);
    // The form to use for a write without response. The option has to fit the characteristic's
    // properties, as a device need not support both kinds.
    TARVEL_METHOD(IGattCharacteristic, WriteValueWithOptionAsync, IBuffer * value, GattWriteOption writeOption,
                  IAsyncOperation<GattCommunicationStatus> * *result);
    TARVEL_METHOD(IGattCharacteristic, ReadClientCharacteristicConfigurationDescriptorAsync, void** result);
    // Switching updates on takes this write as well as add_ValueChanged: without the write the
    // device sends nothing, and without the handler what it sends goes unseen. Adding the handler
    // first avoids losing the first value.
    TARVEL_METHOD(IGattCharacteristic, WriteClientCharacteristicConfigurationDescriptorAsync,
                  GattClientCharacteristicConfigurationDescriptorValue value,
                  IAsyncOperation<GattCommunicationStatus> * *result);
    TARVEL_METHOD(IGattCharacteristic, add_ValueChanged, ValueChangedHandler * handler, EventRegistrationToken * token);
    // Takes the token from add_ValueChanged. It stops the calls on this side; writing None to the
    // descriptor is what tells the device to stop sending.
    TARVEL_METHOD(IGattCharacteristic, remove_ValueChanged, EventRegistrationToken token);
};
TARVEL_SLOT(IGattCharacteristic, GetDescriptors, 6);
TARVEL_SLOT(IGattCharacteristic, get_CharacteristicProperties, 7);
TARVEL_SLOT(IGattCharacteristic, get_ProtectionLevel, 8);
TARVEL_SLOT(IGattCharacteristic, put_ProtectionLevel, 9);
TARVEL_SLOT(IGattCharacteristic, get_UserDescription, 10);
TARVEL_SLOT(IGattCharacteristic, get_Uuid, 11);
TARVEL_SLOT(IGattCharacteristic, get_AttributeHandle, 12);
TARVEL_SLOT(IGattCharacteristic, get_PresentationFormats, 13);
TARVEL_SLOT(IGattCharacteristic, ReadValueAsync, 14);
TARVEL_SLOT(IGattCharacteristic, ReadValueWithCacheModeAsync, 15);
TARVEL_SLOT(IGattCharacteristic, WriteValueAsync, 16);
TARVEL_SLOT(IGattCharacteristic, WriteValueWithOptionAsync, 17);
TARVEL_SLOT(IGattCharacteristic, ReadClientCharacteristicConfigurationDescriptorAsync, 18);
TARVEL_SLOT(IGattCharacteristic, WriteClientCharacteristicConfigurationDescriptorAsync, 19);
TARVEL_SLOT(IGattCharacteristic, add_ValueChanged, 20);
TARVEL_SLOT(IGattCharacteristic, remove_ValueChanged, 21);
// 16 methods after the 6 inherited slots give 22.
TARVEL_SLOTS(IGattCharacteristic, 22);
TARVEL_IID(IGattCharacteristic, "59cb50c1-5934-4f68-a198-eb864fa44e6b", 0x59cb50c1, 0x5934, 0x4f68, 0xa1, 0x98, 0xeb,
           0x86, 0x4f, 0xa4, 0x4e, 0x6b);

// Result of both read methods. The status comes first, and the buffer is meaningful when it is
// Success; a successful read may still hold a buffer of length 0.
TARVEL_INTERFACE(IGattReadResult) {
    TARVEL_IINSPECTABLE_SLOTS(IGattReadResult)
    TARVEL_METHOD(IGattReadResult, get_Status, GattCommunicationStatus * value);
    TARVEL_METHOD(IGattReadResult, get_Value, IBuffer * *value);
};
TARVEL_SLOT(IGattReadResult, get_Status, 6);
TARVEL_SLOT(IGattReadResult, get_Value, 7);
TARVEL_SLOTS(IGattReadResult, 8);
TARVEL_IID(IGattReadResult, "63a66f08-1aea-4c4c-a50f-97bae474b348", 0x63a66f08, 0x1aea, 0x4c4c, 0xa5, 0x0f, 0x97, 0xba,
           0xe4, 0x74, 0xb3, 0x48);

// Second argument of the ValueChanged handler. The buffer holds this one update, so it is copied
// or read inside the handler, or kept with its own reference.
TARVEL_INTERFACE(IGattValueChangedEventArgs) {
    TARVEL_IINSPECTABLE_SLOTS(IGattValueChangedEventArgs)
    TARVEL_METHOD(IGattValueChangedEventArgs, get_CharacteristicValue, IBuffer * *value);
    // Counted in 100-nanosecond steps, so 10,000,000 of them make one second when two updates are
    // compared.
    TARVEL_METHOD(IGattValueChangedEventArgs, get_Timestamp, DateTime * value);
};
TARVEL_SLOT(IGattValueChangedEventArgs, get_CharacteristicValue, 6);
TARVEL_SLOT(IGattValueChangedEventArgs, get_Timestamp, 7);
TARVEL_SLOTS(IGattValueChangedEventArgs, 8);
TARVEL_IID(IGattValueChangedEventArgs, "d21bdb54-06e3-4ed8-a263-acfac8ba7313", 0xd21bdb54, 0x06e3, 0x4ed8, 0xa2, 0x63,
           0xac, 0xfa, 0xc8, 0xba, 0x73, 0x13);

}  // namespace tarvel::platform::winrt::abi

#include "platform/win32/winrt/abi_generics.h"

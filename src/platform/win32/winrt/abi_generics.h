// The parameterised interface instances the backend uses: the signature of
// each type argument (a runtime class by its name and default interface, an
// enumeration by its name and width), the instance identifiers derived from
// them at compile time, and the slot checks of every instance.
#pragma once

#include <string_view>

#include "platform/win32/winrt/abi.h"

namespace tarvel::platform::winrt::abi {

// The signature of a type argument in its ABI form.
template <typename T>
struct TypeSignature;

// Keyed on the interface pointer because that is how a runtime class appears as a type argument in
// the ABI. kClassName is kept apart from the signature so that the activation names below can
// reuse it. kIidOf<Interface> has to be visible before the macro is used, and the caller supplies
// the closing semicolon. The name becomes part of the signature text, so a misspelt one still
// compiles but yields a different instance identifier.
#define TARVEL_RUNTIME_CLASS(Interface, class_name)                                                     \
  template <>                                                                                           \
  struct TypeSignature<Interface*> {                                                                    \
    static constexpr std::string_view kClassName = class_name;                                          \
    static constexpr Signature Value() { return RuntimeClassSignature(kClassName, kIidOf<Interface>); } \
  }

// The primary TypeSignature is only declared, so a type argument without an entry here, or a
// specialisation below, stops the build as soon as its signature is needed.
TARVEL_RUNTIME_CLASS(IBluetoothLEDevice, "Windows.Devices.Bluetooth.BluetoothLEDevice");
TARVEL_RUNTIME_CLASS(IGattSession, "Windows.Devices.Bluetooth.GenericAttributeProfile.GattSession");
TARVEL_RUNTIME_CLASS(IGattDeviceServicesResult,
                     "Windows.Devices.Bluetooth.GenericAttributeProfile.GattDeviceServicesResult");
TARVEL_RUNTIME_CLASS(IGattDeviceService, "Windows.Devices.Bluetooth.GenericAttributeProfile.GattDeviceService");
TARVEL_RUNTIME_CLASS(IGattCharacteristicsResult,
                     "Windows.Devices.Bluetooth.GenericAttributeProfile.GattCharacteristicsResult");
TARVEL_RUNTIME_CLASS(IGattCharacteristic, "Windows.Devices.Bluetooth.GenericAttributeProfile.GattCharacteristic");
TARVEL_RUNTIME_CLASS(IGattReadResult, "Windows.Devices.Bluetooth.GenericAttributeProfile.GattReadResult");
TARVEL_RUNTIME_CLASS(IGattValueChangedEventArgs,
                     "Windows.Devices.Bluetooth.GenericAttributeProfile.GattValueChangedEventArgs");
TARVEL_RUNTIME_CLASS(IBluetoothLEAdvertisementWatcher,
                     "Windows.Devices.Bluetooth.Advertisement.BluetoothLEAdvertisementWatcher");
TARVEL_RUNTIME_CLASS(IBluetoothLEAdvertisementReceivedEventArgs,
                     "Windows.Devices.Bluetooth.Advertisement.BluetoothLEAdvertisementReceivedEventArgs");
TARVEL_RUNTIME_CLASS(IBluetoothLEAdvertisementWatcherStoppedEventArgs,
                     "Windows.Devices.Bluetooth.Advertisement.BluetoothLEAdvertisementWatcherStoppedEventArgs");
TARVEL_RUNTIME_CLASS(IBluetoothLEManufacturerData,
                     "Windows.Devices.Bluetooth.Advertisement.BluetoothLEManufacturerData");

// An enumeration is passed by value, so the specialisation is on the type itself and no interface
// identifier enters its signature.
template <>
struct TypeSignature<GattCommunicationStatus> {
    static constexpr Signature Value() {
        return EnumSignature("Windows.Devices.Bluetooth.GenericAttributeProfile.GattCommunicationStatus");
    }
};

// GUID is a fundamental type of the Windows Runtime type system: its signature is the fixed code
// g16, with neither a name nor an identifier. IVector<GUID> depends on it.
template <>
struct TypeSignature<GUID> {
    static constexpr Signature Value() { return Signature("g16"); }
};

// The names the activatable classes are obtained by.
inline constexpr std::string_view kAdvertisementWatcherClass =
    TypeSignature<IBluetoothLEAdvertisementWatcher*>::kClassName;
// Taken from the specialisation rather than written again, so the name used for activation and the
// name in the signature cannot drift apart.
inline constexpr std::string_view kBluetoothLEDeviceClass = TypeSignature<IBluetoothLEDevice*>::kClassName;
inline constexpr std::string_view kGattSessionClass = TypeSignature<IGattSession*>::kClassName;
// This class and the two stream classes are not type arguments here, so they have no TypeSignature
// to borrow from and their names are spelt out.
inline constexpr std::string_view kBluetoothDeviceIdClass = "Windows.Devices.Bluetooth.BluetoothDeviceId";
inline constexpr std::string_view kDataWriterClass = "Windows.Storage.Streams.DataWriter";
inline constexpr std::string_view kDataReaderClass = "Windows.Storage.Streams.DataReader";

// Signature texts and identifiers of the instances.
template <typename I>
struct InstanceSignature;

// The generic interface's own identifier is combined with the signature of its argument. For
// IBluetoothLEDevice* the text has the form pinterface({generic
// id};rc(Windows.Devices.Bluetooth.BluetoothLEDevice;{interface id})).
template <typename T>
struct InstanceSignature<IAsyncOperation<T>> {
    static constexpr Signature Value() { return PinterfaceSignature(kPiidIAsyncOperation, TypeSignature<T>::Value()); }
};
// Takes the same T as the operation but starts from a different generic identifier, so an
// operation and its completion handler get distinct identifiers.
template <typename T>
struct InstanceSignature<IAsyncOperationCompletedHandler<T>> {
    static constexpr Signature Value() {
        return PinterfaceSignature(kPiidAsyncOperationCompletedHandler, TypeSignature<T>::Value());
    }
};
// The order of the arguments counts: sender first, event arguments second. Swapping them gives
// another text and therefore another identifier.
template <typename S, typename A>
struct InstanceSignature<ITypedEventHandler<S, A>> {
    static constexpr Signature Value() {
        return PinterfaceSignature(kPiidTypedEventHandler, TypeSignature<S>::Value(), TypeSignature<A>::Value());
    }
};
template <typename T>
struct InstanceSignature<IVectorView<T>> {
    static constexpr Signature Value() { return PinterfaceSignature(kPiidIVectorView, TypeSignature<T>::Value()); }
};
// With T = GUID the text is pinterface({generic id};g16).
template <typename T>
struct InstanceSignature<IVector<T>> {
    static constexpr Signature Value() { return PinterfaceSignature(kPiidIVector, TypeSignature<T>::Value()); }
};

// These partial specialisations must be visible before kIidOf is first used for such an instance.
// The temporary Signature lives until the end of the full expression, so the view into it stays
// valid while ParameterizedIid reads it; the result is a GUID held by value.
template <typename T>
inline constexpr GUID kIidOf<IAsyncOperation<T>> =
    ParameterizedIid(InstanceSignature<IAsyncOperation<T>>::Value().View());
template <typename T>
inline constexpr GUID kIidOf<IAsyncOperationCompletedHandler<T>> =
    ParameterizedIid(InstanceSignature<IAsyncOperationCompletedHandler<T>>::Value().View());
template <typename S, typename A>
inline constexpr GUID kIidOf<ITypedEventHandler<S, A>> =
    ParameterizedIid(InstanceSignature<ITypedEventHandler<S, A>>::Value().View());
template <typename T>
inline constexpr GUID kIidOf<IVectorView<T>> = ParameterizedIid(InstanceSignature<IVectorView<T>>::Value().View());
template <typename T>
inline constexpr GUID kIidOf<IVector<T>> = ParameterizedIid(InstanceSignature<IVector<T>>::Value().View());

// ---- slot checks of the instances in use ----

#define TARVEL_VTBL_SLOT(Vtbl, member, slot) \
  static_assert(offsetof(Vtbl, member) == (slot) * sizeof(void*), #Vtbl "::" #member " is not in slot " #slot)
// Complements the slot checks: a member added after the last one leaves every earlier offset
// unchanged and shows only in the total size.
#define TARVEL_VTBL_SLOTS(Vtbl, count) \
  static_assert(sizeof(Vtbl) == (count) * sizeof(void*), #Vtbl " does not have " #count " slots")

// The operation's own methods start at slot 6 because IInspectable takes slots 0 to 5; with 8-byte
// pointers put_Completed lies at offset 48 and the table is 72 bytes long. The handler is a
// delegate based on IUnknown alone, so Invoke follows directly in slot 3. T must not contain a
// bare comma, which the preprocessor would take as an argument separator.
#define TARVEL_CHECK_ASYNC_OPERATION(T)                                        \
  TARVEL_VTBL_SLOT(IAsyncOperationVtbl<T>, put_Completed, 6);                  \
  TARVEL_VTBL_SLOT(IAsyncOperationVtbl<T>, get_Completed, 7);                  \
  TARVEL_VTBL_SLOT(IAsyncOperationVtbl<T>, GetResults, 8);                     \
  TARVEL_VTBL_SLOTS(IAsyncOperationVtbl<T>, 9);                                \
  TARVEL_VTBL_SLOT(IAsyncOperationCompletedHandlerVtbl<T>, QueryInterface, 0); \
  TARVEL_VTBL_SLOT(IAsyncOperationCompletedHandlerVtbl<T>, AddRef, 1);         \
  TARVEL_VTBL_SLOT(IAsyncOperationCompletedHandlerVtbl<T>, Release, 2);        \
  TARVEL_VTBL_SLOT(IAsyncOperationCompletedHandlerVtbl<T>, Invoke, 3);         \
  TARVEL_VTBL_SLOTS(IAsyncOperationCompletedHandlerVtbl<T>, 4)

// These checks cover the table layout only. They do not evaluate kIidOf, so a wrong class name
// passes them.
TARVEL_CHECK_ASYNC_OPERATION(IBluetoothLEDevice*);
TARVEL_CHECK_ASYNC_OPERATION(IGattSession*);
TARVEL_CHECK_ASYNC_OPERATION(IGattDeviceServicesResult*);
TARVEL_CHECK_ASYNC_OPERATION(IGattCharacteristicsResult*);
TARVEL_CHECK_ASYNC_OPERATION(IGattReadResult*);
TARVEL_CHECK_ASYNC_OPERATION(GattCommunicationStatus);

// Takes a name prefix instead of a type, since the comma in ITypedEventHandlerVtbl<S, A> would
// split the macro argument. Vtbl is pasted on, which is why the aliases that follow must end in
// it.
#define TARVEL_CHECK_EVENT_HANDLER(Alias)           \
  TARVEL_VTBL_SLOT(Alias##Vtbl, QueryInterface, 0); \
  TARVEL_VTBL_SLOT(Alias##Vtbl, AddRef, 1);         \
  TARVEL_VTBL_SLOT(Alias##Vtbl, Release, 2);        \
  TARVEL_VTBL_SLOT(Alias##Vtbl, Invoke, 3);         \
  TARVEL_VTBL_SLOTS(Alias##Vtbl, 4)

using AdvertisementWatcherEventHandlerVtbl =
    ITypedEventHandlerVtbl<IBluetoothLEAdvertisementWatcher*, IBluetoothLEAdvertisementReceivedEventArgs*>;
using AdvertisementWatcherStoppedHandlerVtbl =
    ITypedEventHandlerVtbl<IBluetoothLEAdvertisementWatcher*, IBluetoothLEAdvertisementWatcherStoppedEventArgs*>;
using ValueChangedHandlerVtbl = ITypedEventHandlerVtbl<IGattCharacteristic*, IGattValueChangedEventArgs*>;
// Expands to checks on AdvertisementWatcherEventHandlerVtbl; no type named without the suffix is
// needed.
TARVEL_CHECK_EVENT_HANDLER(AdvertisementWatcherEventHandler);
TARVEL_CHECK_EVENT_HANDLER(AdvertisementWatcherStoppedHandler);
TARVEL_CHECK_EVENT_HANDLER(ValueChangedHandler);

// Six inherited slots and four methods of its own make 10.
#define TARVEL_CHECK_VECTOR_VIEW(T)                  \
  TARVEL_VTBL_SLOT(IVectorViewVtbl<T>, GetAt, 6);    \
  TARVEL_VTBL_SLOT(IVectorViewVtbl<T>, get_Size, 7); \
  TARVEL_VTBL_SLOT(IVectorViewVtbl<T>, IndexOf, 8);  \
  TARVEL_VTBL_SLOT(IVectorViewVtbl<T>, GetMany, 9);  \
  TARVEL_VTBL_SLOTS(IVectorViewVtbl<T>, 10)

TARVEL_CHECK_VECTOR_VIEW(IGattDeviceService*);
TARVEL_CHECK_VECTOR_VIEW(IGattCharacteristic*);

// Not an extension of the view's layout: GetView in slot 8 moves IndexOf from 8 to 9, and GetMany
// goes from 9 to 16. A vector called through the view's table would therefore reach the wrong
// method. Six inherited slots and twelve of its own make 18.
#define TARVEL_CHECK_VECTOR(T)                       \
  TARVEL_VTBL_SLOT(IVectorVtbl<T>, GetAt, 6);        \
  TARVEL_VTBL_SLOT(IVectorVtbl<T>, get_Size, 7);     \
  TARVEL_VTBL_SLOT(IVectorVtbl<T>, GetView, 8);      \
  TARVEL_VTBL_SLOT(IVectorVtbl<T>, IndexOf, 9);      \
  TARVEL_VTBL_SLOT(IVectorVtbl<T>, SetAt, 10);       \
  TARVEL_VTBL_SLOT(IVectorVtbl<T>, InsertAt, 11);    \
  TARVEL_VTBL_SLOT(IVectorVtbl<T>, RemoveAt, 12);    \
  TARVEL_VTBL_SLOT(IVectorVtbl<T>, Append, 13);      \
  TARVEL_VTBL_SLOT(IVectorVtbl<T>, RemoveAtEnd, 14); \
  TARVEL_VTBL_SLOT(IVectorVtbl<T>, Clear, 15);       \
  TARVEL_VTBL_SLOT(IVectorVtbl<T>, GetMany, 16);     \
  TARVEL_VTBL_SLOT(IVectorVtbl<T>, ReplaceAll, 17);  \
  TARVEL_VTBL_SLOTS(IVectorVtbl<T>, 18)

// The element size does not affect the layout, as the table holds only function pointers: a
// 16-byte GUID and a pointer element both give 18 slots.
TARVEL_CHECK_VECTOR(GUID);
TARVEL_CHECK_VECTOR(IBluetoothLEManufacturerData*);

}  // namespace tarvel::platform::winrt::abi

// The identifiers of the parameterised interfaces the Windows Runtime backend
// uses, recomputed from their signature texts and compared with the values
// published for the platform's metadata; the calibration rows are instances
// whose identifiers appear in public headers. Portable: runs natively too.
#include <gtest/gtest.h>

#include <string>

#include "platform/win32/winrt/abi.h"

namespace tarvel::platform::winrt {
namespace {

using namespace abi;

// The signature form of an identifier is wrapped in braces. Skipping one character and taking 36
// leaves the bare text: 32 digits and 4 hyphens. The result is copied into a string because the
// view points into the local signature.
std::string Text(const GUID& g) {
    const Signature s = GuidSignature(g);
    return std::string(s.View().substr(1, 36));
}

// The high half of each byte comes first, so 0xda gives "da" and the 20 bytes of a digest give 40
// characters. The digits are lower case because the expected digests are compared as text.
std::string Hex(const Sha1Digest& d) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    for (uint8_t b : d) {
        out += kDigits[b >> 4];
        out += kDigits[b & 0xF];
    }
    return out;
}

// The identifiers below are derived through SHA-1, so the hash is checked on its own first: if
// this test fails, failures in the later ones say little about the signatures. The last three rows
// are 63, 64 and 65 bytes long, around the size of a block. At 64 the text fills its block and the
// padding needs another; at 65 a single byte spills over.
TEST(Sha1, KnownDigests) {
    const struct {
        const char* text;
        const char* digest;
    } rows[] = {
        {"", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
        {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
        // Around the padding edges: 55 bytes fit one block with the length, 56 need two.
        {"0123456789012345678901234567890123456789012345678901234", "9f3a4ce7f66b1b74c34da2c5d732c39f81e0f8df"},
        {"01234567890123456789012345678901234567890123456789012345", "0a40b8fbdaafb7c29651618ac15d27e772287130"},
        {"012345678901234567890123456789012345678901234567890123456789012", "984b0f2f6d78c24020f5a79d409f67ab99302891"},
        {"0123456789012345678901234567890123456789012345678901234567890123",
         "cf0800f7644ace3cb4c3fa33388d3ba0ea3c8b6e"},
        {"01234567890123456789012345678901234567890123456789012345678901234",
         "92de3a8444fe6d15268f0ba810aa43bc8b3a4ffe"},
    };
    for (const auto& row : rows) {
        // Names the hashed text in a failure, since the digests alone don't tell which row went
        // wrong.
        SCOPED_TRACE(row.text);
        EXPECT_EQ(Hex(Sha1Of(row.text)), row.digest);
    }
    // A million 'a': many blocks.
    EXPECT_EQ(Hex(Sha1Of(std::string(1000000, 'a'))), "34aa973cd4c4daa4f61eeb2bdbad27316534016f");
}

// Parsing and printing are checked together because the later tests compare identifiers as printed
// text: a fault in either would make them fail for the wrong reason.
TEST(GuidText, ParsesAndPrintsTheSameIdentifier) {
    // Being constexpr, this makes the parser run at compile time.
    constexpr GUID g = Iid("9fc2b0bb-e446-44e2-aa61-9cab8f636af2");
    EXPECT_EQ(g.Data1, 0x9fc2b0bbu);
    EXPECT_EQ(g.Data2, 0xe446);
    EXPECT_EQ(g.Data3, 0x44e2);
    // The first three groups are read as numbers, while the last two fill Data4 byte by byte in
    // the order of the text: "aa61" gives bytes 0 and 1, and "9cab8f636af2" gives bytes 2 to 7.
    EXPECT_EQ(g.Data4[0], 0xaa);
    EXPECT_EQ(g.Data4[7], 0xf2);
    EXPECT_EQ(Text(g), "9fc2b0bb-e446-44e2-aa61-9cab8f636af2");
    // Upper case digits are accepted but printed in lower case. That matters because signature
    // texts are hashed byte by byte, and an identifier placed in one must always have the same
    // spelling.
    EXPECT_EQ(Text(Iid("0972194A-AC1C-5536-9886-27E58A18F273")), "0972194a-ac1c-5536-9886-27e58a18f273");
}

// The instance is the key by which Published finds a row, so its spelling counts, down to the
// space after a comma. The signature is the exact text to be hashed, and the identifier is in the
// form that Text prints: lower case, without braces. An operation and its completed handler share
// the argument part of the signature and differ in the identifier of the generic interface,
// 9fc2b0bb against fcdcf02c, which is enough to give unrelated results.
struct Row {
    const char* instance;
    const char* signature;
    const char* iid;
};

// Every instance of the facts table and its calibration rows, as published.
const Row kPublished[] = {
    {"IAsyncOperation<BluetoothLEDevice*>",
     "pinterface({9fc2b0bb-e446-44e2-aa61-9cab8f636af2};rc(Windows.Devices.Bluetooth.BluetoothLEDevice;{b5ee2f7b-4ad8-"
     "4642-ac48-80a0b500e887}))",
     "375f9d67-74a2-5f91-a11d-169093718d41"},
    {"AsyncOperationCompletedHandler<BluetoothLEDevice*>",
     "pinterface({fcdcf02c-e5d8-4478-915a-4d90b74b83a5};rc(Windows.Devices.Bluetooth.BluetoothLEDevice;{b5ee2f7b-4ad8-"
     "4642-ac48-80a0b500e887}))",
     "9156b79f-c54a-5277-8f8b-d2cc43c7e004"},
    {"IAsyncOperation<GattSession*>",
     "pinterface({9fc2b0bb-e446-44e2-aa61-9cab8f636af2};rc(Windows.Devices.Bluetooth.GenericAttributeProfile."
     "GattSession;{d23b5143-e04e-4c24-999c-9c256f9856b1}))",
     "6d40b467-46b9-516f-8208-db23b786ea48"},
    {"AsyncOperationCompletedHandler<GattSession*>",
     "pinterface({fcdcf02c-e5d8-4478-915a-4d90b74b83a5};rc(Windows.Devices.Bluetooth.GenericAttributeProfile."
     "GattSession;{d23b5143-e04e-4c24-999c-9c256f9856b1}))",
     "cae01a28-fd33-542e-a5ad-3d878f73db90"},
    {"IAsyncOperation<GattDeviceServicesResult*>",
     "pinterface({9fc2b0bb-e446-44e2-aa61-9cab8f636af2};rc(Windows.Devices.Bluetooth.GenericAttributeProfile."
     "GattDeviceServicesResult;{171dd3ee-016d-419d-838a-576cf475a3d8}))",
     "e7c667f6-e874-500f-86ff-760ca6f07a58"},
    {"AsyncOperationCompletedHandler<GattDeviceServicesResult*>",
     "pinterface({fcdcf02c-e5d8-4478-915a-4d90b74b83a5};rc(Windows.Devices.Bluetooth.GenericAttributeProfile."
     "GattDeviceServicesResult;{171dd3ee-016d-419d-838a-576cf475a3d8}))",
     "74ab0892-a631-5d6c-b1b4-bd2e1a741a9b"},
    {"IAsyncOperation<GattCharacteristicsResult*>",
     "pinterface({9fc2b0bb-e446-44e2-aa61-9cab8f636af2};rc(Windows.Devices.Bluetooth.GenericAttributeProfile."
     "GattCharacteristicsResult;{1194945c-b257-4f3e-9db7-f68bc9a9aef2}))",
     "0972194a-ac1c-5536-9886-27e58a18f273"},
    {"AsyncOperationCompletedHandler<GattCharacteristicsResult*>",
     "pinterface({fcdcf02c-e5d8-4478-915a-4d90b74b83a5};rc(Windows.Devices.Bluetooth.GenericAttributeProfile."
     "GattCharacteristicsResult;{1194945c-b257-4f3e-9db7-f68bc9a9aef2}))",
     "d6a15475-1e72-5c56-98e8-88f4bc3e0313"},
    {"IAsyncOperation<GattReadResult*>",
     "pinterface({9fc2b0bb-e446-44e2-aa61-9cab8f636af2};rc(Windows.Devices.Bluetooth.GenericAttributeProfile."
     "GattReadResult;{63a66f08-1aea-4c4c-a50f-97bae474b348}))",
     "d40432a8-1e14-51d0-b49b-ae2ce1aa05e5"},
    {"AsyncOperationCompletedHandler<GattReadResult*>",
     "pinterface({fcdcf02c-e5d8-4478-915a-4d90b74b83a5};rc(Windows.Devices.Bluetooth.GenericAttributeProfile."
     "GattReadResult;{63a66f08-1aea-4c4c-a50f-97bae474b348}))",
     "d8992aa0-eac2-55b7-92c5-894886beb0ca"},
    {"IAsyncOperation<GattCommunicationStatus>",
     "pinterface({9fc2b0bb-e446-44e2-aa61-9cab8f636af2};enum(Windows.Devices.Bluetooth.GenericAttributeProfile."
     "GattCommunicationStatus;i4))",
     "3ff69516-1bfb-52e9-9ee6-e5cdb78e1683"},
    {"AsyncOperationCompletedHandler<GattCommunicationStatus>",
     "pinterface({fcdcf02c-e5d8-4478-915a-4d90b74b83a5};enum(Windows.Devices.Bluetooth.GenericAttributeProfile."
     "GattCommunicationStatus;i4))",
     "2154117a-978d-59db-99cf-6b690cb3389b"},
    {"TypedEventHandler<BluetoothLEAdvertisementWatcher*, BluetoothLEAdvertisementReceivedEventArgs*>",
     "pinterface({9de1c534-6ae1-11e0-84e1-18a905bcc53f};rc(Windows.Devices.Bluetooth.Advertisement."
     "BluetoothLEAdvertisementWatcher;{a6ac336f-f3d3-4297-8d6c-c81ea6623f40});rc(Windows.Devices.Bluetooth."
     "Advertisement.BluetoothLEAdvertisementReceivedEventArgs;{27987ddf-e596-41be-8d43-9e6731d4a913}))",
     "90eb4eca-d465-5ea0-a61c-033c8c5ecef2"},
    {"TypedEventHandler<BluetoothLEAdvertisementWatcher*, BluetoothLEAdvertisementWatcherStoppedEventArgs*>",
     "pinterface({9de1c534-6ae1-11e0-84e1-18a905bcc53f};rc(Windows.Devices.Bluetooth.Advertisement."
     "BluetoothLEAdvertisementWatcher;{a6ac336f-f3d3-4297-8d6c-c81ea6623f40});rc(Windows.Devices.Bluetooth."
     "Advertisement.BluetoothLEAdvertisementWatcherStoppedEventArgs;{dd40f84d-e7b9-43e3-9c04-0685d085fd8c}))",
     "9936a4db-dc99-55c3-9e9b-bf4854bd9eab"},
    {"TypedEventHandler<GattCharacteristic*, GattValueChangedEventArgs*>",
     "pinterface({9de1c534-6ae1-11e0-84e1-18a905bcc53f};rc(Windows.Devices.Bluetooth.GenericAttributeProfile."
     "GattCharacteristic;{59cb50c1-5934-4f68-a198-eb864fa44e6b});rc(Windows.Devices.Bluetooth.GenericAttributeProfile."
     "GattValueChangedEventArgs;{d21bdb54-06e3-4ed8-a263-acfac8ba7313}))",
     "c1f420f6-6292-5760-a2c9-9ddf98683cfc"},
    {"IVector<GUID>", "pinterface({913337e9-11a1-4345-a3a2-4e7f956e222d};g16)", "482e676d-b913-5ec1-afa8-5f96922e94ae"},
    {"IVector<BluetoothLEManufacturerData*>",
     "pinterface({913337e9-11a1-4345-a3a2-4e7f956e222d};rc(Windows.Devices.Bluetooth.Advertisement."
     "BluetoothLEManufacturerData;{912dba18-6963-4533-b061-4694dafb34e5}))",
     "52d75b45-1d24-5eeb-babb-65effae45e46"},
    {"IVectorView<GattDeviceService*>",
     "pinterface({bbe1fa4c-b0e3-4583-baef-1f1b2e483e56};rc(Windows.Devices.Bluetooth.GenericAttributeProfile."
     "GattDeviceService;{ac7b7c05-b33c-47cf-990f-6b8f5577df71}))",
     "7c8e7fdd-a1a1-528a-81d1-296769227a08"},
    {"IVectorView<GattCharacteristic*>",
     "pinterface({bbe1fa4c-b0e3-4583-baef-1f1b2e483e56};rc(Windows.Devices.Bluetooth.GenericAttributeProfile."
     "GattCharacteristic;{59cb50c1-5934-4f68-a198-eb864fa44e6b}))",
     "cb3ab3ae-b561-504f-a808-599deceb2df4"},
    {"IVectorView<GUID>", "pinterface({bbe1fa4c-b0e3-4583-baef-1f1b2e483e56};g16)",
     "9520e64b-15b2-52a6-98ed-3191fa6cf68a"},
    {"IVectorView<BluetoothLEManufacturerData*>",
     "pinterface({bbe1fa4c-b0e3-4583-baef-1f1b2e483e56};rc(Windows.Devices.Bluetooth.Advertisement."
     "BluetoothLEManufacturerData;{912dba18-6963-4533-b061-4694dafb34e5}))",
     "78ab070e-ad7e-5912-a4f1-7be33e4560af"},
    {"IReference<BYTE>", "pinterface({61c17706-2d65-11e0-9ae8-d48564015472};u1)",
     "e5198cc8-2873-55f5-b0a1-84ff9e4aad62"},
    // Calibration: identifiers published in public headers.
    {"IAsyncOperation<boolean>", "pinterface({9fc2b0bb-e446-44e2-aa61-9cab8f636af2};b1)",
     "cdb5efb3-5788-509d-9be1-71ccb8a3362a"},
    {"AsyncOperationCompletedHandler<boolean>", "pinterface({fcdcf02c-e5d8-4478-915a-4d90b74b83a5};b1)",
     "c1d3d1a2-ae17-5a5f-b5a2-bdcc8844889a"},
    {"IVectorView<HSTRING>", "pinterface({bbe1fa4c-b0e3-4583-baef-1f1b2e483e56};string)",
     "2f13c006-a03a-5f69-b090-75a43e33423e"},
    {"IVector<HSTRING>", "pinterface({913337e9-11a1-4345-a3a2-4e7f956e222d};string)",
     "98b9acc1-4b56-532e-ac73-03d5291cca90"},
    {"IVector<IInspectable*>", "pinterface({913337e9-11a1-4345-a3a2-4e7f956e222d};cinterface(IInspectable))",
     "b32bdca4-5e52-5b27-bc5d-d66a1a268c2a"},
    {"IReference<INT32>", "pinterface({61c17706-2d65-11e0-9ae8-d48564015472};i4)",
     "548cefbd-bc8a-5fa0-8df2-957440fc8bf4"},
    {"IAsyncOperation<DeviceInformation*>",
     "pinterface({9fc2b0bb-e446-44e2-aa61-9cab8f636af2};rc(Windows.Devices.Enumeration.DeviceInformation;{aba0fb95-"
     "4398-489d-8e44-e6130927011f}))",
     "07faa053-eb2f-5cba-b25b-d9d57be6715f"},
    {"TypedEventHandler<DeviceWatcher*, DeviceInformation*>",
     "pinterface({9de1c534-6ae1-11e0-84e1-18a905bcc53f};rc(Windows.Devices.Enumeration.DeviceWatcher;{c9eab97d-8f6b-"
     "4f96-a9f4-abc814e22271});rc(Windows.Devices.Enumeration.DeviceInformation;{aba0fb95-4398-489d-8e44-e6130927011f})"
     ")",
     "03c5a07b-990c-5d09-b0b8-5734eaa38222"},
};

// This starts from the published signature texts, so it checks only the step from text to
// identifier; whether the backend builds the same texts is checked by BackendInstances. The
// calibration rows go through the same loop. If they pass and another row fails, that row's text
// or identifier is the likelier cause, not the derivation.
TEST(ParameterizedIid, RecomputedFromEverySignatureText) {
    for (const Row& row : kPublished) {
        SCOPED_TRACE(row.instance);
        // These are name-based identifiers: the digest is cut to 16 bytes and some bits are
        // overwritten with a version and a variant. That is why the third group of the expected
        // values starts with 5, and the comparison covers those bits too.
        EXPECT_EQ(Text(ParameterizedIid(row.signature)), row.iid);
    }
}

TEST(ParameterizedIid, DependsOnEveryByteOfTheSignature) {
    // A signature differing in one character (case, a space) is another instance.
    const std::string exact = "pinterface({913337e9-11a1-4345-a3a2-4e7f956e222d};g16)";
    // The first variant has one digit in upper case, the second a space after the semicolon, the
    // third a space at the end. None may be normalised away before hashing, or a misspelt
    // signature in the backend would go unnoticed.
    const std::string variants[] = {"pinterface({913337E9-11a1-4345-a3a2-4e7f956e222d};g16)",
                                    "pinterface({913337e9-11a1-4345-a3a2-4e7f956e222d}; g16)", exact + " "};
    for (const std::string& v : variants) EXPECT_NE(Text(ParameterizedIid(v)), Text(ParameterizedIid(exact))) << v;
}

// The backend's own instances: the signature it builds from its constants is
// the published text, and the identifier it derived at compile time is the
// published one.
template <typename I>
void ExpectInstance(const char* published_signature, const char* published_iid) {
    // The text is compared before the identifier, and both checks are non-fatal. If both fail, the
    // signature was put together wrongly; if only the second fails, the text is right and the
    // derivation is at fault.
    EXPECT_EQ(std::string(InstanceSignature<I>::Value().View()), published_signature);
    EXPECT_EQ(Text(kIidOf<I>), published_iid);
}

// Finds a row by the exact text of its instance; the first match wins. The reference stays valid
// after the call because both the table and the fallback row have static storage.
const Row& Published(const std::string& instance) {
    for (const Row& row : kPublished) {
        if (instance == row.instance) return row;
    }
    static const Row missing{"", "", ""};
    // A non-fatal failure is used because the fatal macros return without a value, which a
    // function returning a reference cannot do. The test carries on with the fallback row, so the
    // other instances are still checked.
    ADD_FAILURE() << "no published row " << instance;
    return missing;
}

// The loop form makes each use a single statement and gives it its own scope, so the trace ends
// with it and the name row can be declared again by the next use. The type is a macro argument, so
// it must not contain a comma outside parentheses: the preprocessor would split it in two. Commas
// inside the quoted name do no harm.
#define EXPECT_INSTANCE(Type, name)               \
  do {                                            \
    SCOPED_TRACE(name);                           \
    const Row& row = Published(name);             \
    ExpectInstance<Type>(row.signature, row.iid); \
  } while (false)

// The backend declares its types with interface pointers, while the published signatures name the
// runtime class together with its default interface. This test therefore checks that each
// interface is tied to the right class. A mistake there still compiles, and would show only at run
// time, when an object is asked for an identifier it does not know and answers E_NOINTERFACE.
TEST(BackendInstances, SignaturesAndIdentifiersAreThePublishedOnes) {
    EXPECT_INSTANCE(IAsyncOperation<IBluetoothLEDevice*>, "IAsyncOperation<BluetoothLEDevice*>");
    // Each operation is followed by its completed handler. Both are needed: the backend calls the
    // one, but has to answer for the identifier of the other.
    EXPECT_INSTANCE(IAsyncOperationCompletedHandler<IBluetoothLEDevice*>,
                    "AsyncOperationCompletedHandler<BluetoothLEDevice*>");
    EXPECT_INSTANCE(IAsyncOperation<IGattSession*>, "IAsyncOperation<GattSession*>");
    EXPECT_INSTANCE(IAsyncOperationCompletedHandler<IGattSession*>, "AsyncOperationCompletedHandler<GattSession*>");
    EXPECT_INSTANCE(IAsyncOperation<IGattDeviceServicesResult*>, "IAsyncOperation<GattDeviceServicesResult*>");
    EXPECT_INSTANCE(IAsyncOperationCompletedHandler<IGattDeviceServicesResult*>,
                    "AsyncOperationCompletedHandler<GattDeviceServicesResult*>");
    EXPECT_INSTANCE(IAsyncOperation<IGattCharacteristicsResult*>, "IAsyncOperation<GattCharacteristicsResult*>");
    EXPECT_INSTANCE(IAsyncOperationCompletedHandler<IGattCharacteristicsResult*>,
                    "AsyncOperationCompletedHandler<GattCharacteristicsResult*>");
    EXPECT_INSTANCE(IAsyncOperation<IGattReadResult*>, "IAsyncOperation<GattReadResult*>");
    EXPECT_INSTANCE(IAsyncOperationCompletedHandler<IGattReadResult*>,
                    "AsyncOperationCompletedHandler<GattReadResult*>");
    // An enumeration is passed by value, so there is no interface to identify it: its signature
    // holds the type name and i4, the underlying 32-bit integer.
    EXPECT_INSTANCE(IAsyncOperation<GattCommunicationStatus>, "IAsyncOperation<GattCommunicationStatus>");
    EXPECT_INSTANCE(IAsyncOperationCompletedHandler<GattCommunicationStatus>,
                    "AsyncOperationCompletedHandler<GattCommunicationStatus>");
    // The handlers of events take two arguments, the sender first and then the event's data. The
    // order is part of the hashed text, so swapping them would give another identifier.
    EXPECT_INSTANCE(AdvertisementWatcherEventHandler,
                    "TypedEventHandler<BluetoothLEAdvertisementWatcher*, BluetoothLEAdvertisementReceivedEventArgs*>");
    EXPECT_INSTANCE(
        AdvertisementWatcherStoppedHandler,
        "TypedEventHandler<BluetoothLEAdvertisementWatcher*, BluetoothLEAdvertisementWatcherStoppedEventArgs*>");
    EXPECT_INSTANCE(ValueChangedHandler, "TypedEventHandler<GattCharacteristic*, GattValueChangedEventArgs*>");
    // A GUID as an element is a basic type, written g16 in the signature without a name or an
    // identifier of its own.
    EXPECT_INSTANCE(IVector<GUID>, "IVector<GUID>");
    EXPECT_INSTANCE(IVector<IBluetoothLEManufacturerData*>, "IVector<BluetoothLEManufacturerData*>");
    // A view and a vector of the same element are different instances: the generic part is
    // bbe1fa4c for the view and 913337e9 for the vector.
    EXPECT_INSTANCE(IVectorView<IGattDeviceService*>, "IVectorView<GattDeviceService*>");
    EXPECT_INSTANCE(IVectorView<IGattCharacteristic*>, "IVectorView<GattCharacteristic*>");
}

}  // namespace
}  // namespace tarvel::platform::winrt

// Bytes in and out of Windows Runtime buffers, through DataWriter and
// DataReader (the metadata-level way; no IBufferByteAccess needed).
#include "platform/win32/winrt/abi_generics.h"
#include "platform/win32/winrt/errors.h"
#include "platform/win32/winrt/objects.h"

namespace tarvel::platform::winrt {

// Copies field by field, so the two GUID types need not share a layout.
ble::Guid FromAbi(const abi::GUID& g) {
    ble::Guid out;
    out.Data1 = static_cast<uint32_t>(g.Data1);
    out.Data2 = g.Data2;
    out.Data3 = g.Data3;
    for (size_t i = 0; i < 8; ++i) out.Data4[i] = g.Data4[i];
    return out;
}

// A null buffer gives an empty vector, not an error. A caller to whom the two differ must test the
// pointer first, as ReadResult::Value does.
Result<std::vector<uint8_t>> BufferBytes(abi::IBuffer* buffer) {
    if (buffer == nullptr) return std::vector<uint8_t>{};
    uint32_t length = 0;
    HRESULT hr = buffer->lpVtbl->get_Length(buffer, &length);
    if (FAILED(hr)) return CallFailed("IBuffer.Length", hr);
    ComPtr<abi::IDataReaderStatics> statics;
    hr = GetActivationFactory(abi::kDataReaderClass, abi::kIidOf<abi::IDataReaderStatics>, statics.PutVoid());
    if (FAILED(hr)) return ActivationFailed(abi::kDataReaderClass, hr);
    ComPtr<abi::IDataReader> reader;
    hr = statics->lpVtbl->FromBuffer(statics.Get(), buffer, reader.Put());
    if (FAILED(hr)) return CallFailed("DataReader.FromBuffer", hr);
    // Success with a null reader is reported as E_POINTER, since the reader is dereferenced below.
    if (!reader) return CallFailed("DataReader.FromBuffer", E_POINTER);
    std::vector<uint8_t> bytes(length);
    // An empty vector's data() may be null, so a zero-length buffer skips the read and returns the
    // empty vector.
    if (length != 0) {
        hr = reader->lpVtbl->ReadBytes(reader.Get(), length, bytes.data());
        if (FAILED(hr)) return CallFailed("DataReader.ReadBytes", hr);
    }
    return bytes;
}

Result<ComPtr<abi::IBuffer>> NewBuffer(std::span<const uint8_t> bytes) {
    ComPtr<abi::IActivationFactoryAbi> factory;
    HRESULT hr =
        GetActivationFactory(abi::kDataWriterClass, abi::kIidOf<abi::IActivationFactoryAbi>, factory.PutVoid());
    if (FAILED(hr)) return ActivationFailed(abi::kDataWriterClass, hr);
    ComPtr<abi::IInspectableAbi> instance;
    hr = factory->lpVtbl->ActivateInstance(factory.Get(), instance.Put());
    // A failed HRESULT is passed on as it is. Success without an instance becomes E_POINTER, or
    // the error would show a success code.
    if (FAILED(hr) || !instance) return ActivationFailed(abi::kDataWriterClass, FAILED(hr) ? hr : E_POINTER);
    ComPtr<abi::IDataWriter> writer;
    // Activation yields only the general IInspectable; WriteBytes and DetachBuffer are on
    // IDataWriter.
    hr = instance.As(writer);
    if (FAILED(hr)) return CallFailed("DataWriter as IDataWriter", hr);
    // WriteBytes only reads the bytes; the ABI has no const.
    hr = writer->lpVtbl->WriteBytes(writer.Get(), static_cast<uint32_t>(bytes.size()),
                                    const_cast<uint8_t*>(bytes.data()));
    if (FAILED(hr)) return CallFailed("DataWriter.WriteBytes", hr);
    ComPtr<abi::IBuffer> buffer;
    // Detaching hands the written bytes over as a buffer of its own, which stays valid when the
    // writer is released on return.
    hr = writer->lpVtbl->DetachBuffer(writer.Get(), buffer.Put());
    if (FAILED(hr)) return CallFailed("DataWriter.DetachBuffer", hr);
    if (!buffer) return CallFailed("DataWriter.DetachBuffer", E_POINTER);
    return buffer;
}

}  // namespace tarvel::platform::winrt

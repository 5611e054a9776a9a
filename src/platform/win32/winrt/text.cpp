/*
 * Converts between HSTRING and UTF-8 by way of wide text. ToHstring, and ToUtf8 for a non-null
 * string, need the runtime to be loaded already.
 */
#include "platform/win32/winrt/com.h"
#include "platform/win32/winrt/errors.h"
#include "platform/win32/wide_text.h"

namespace tarvel::platform::winrt {

std::string ToUtf8(HSTRING text) {
    // A null HSTRING is how the runtime represents an empty string, not an error.
    if (text == nullptr) return {};
    UINT32 length = 0;
    PCWSTR raw = Runtime()->WindowsGetStringRawBuffer(text, &length);
    if (raw == nullptr) return {};
    return win32::Narrow(std::wstring_view(raw, length));
}

Result<Hstring> ToHstring(std::string_view text) {
    const std::wstring wide = win32::Widen(text);
    Hstring out;
    const HRESULT hr = Runtime()->WindowsCreateString(wide.c_str(), static_cast<UINT32>(wide.size()), out.Put());
    if (FAILED(hr)) return CallFailed("WindowsCreateString", hr);
    return out;
}

}  // namespace tarvel::platform::winrt

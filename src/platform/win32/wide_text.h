// UTF-8 <-> UTF-16 for the wide Windows calls, and the text of a system error.
// Paths are kept as UTF-8 inside the library; the wide calls take any user's
// path, where the narrow ones would fail outside the ANSI code page.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

namespace tarvel::platform::win32 {

std::wstring Widen(std::string_view text);
std::string Narrow(std::wstring_view text);
// "<message> (error N)" for a GetLastError() code.
std::string SystemErrorText(DWORD code);

}  // namespace tarvel::platform::win32

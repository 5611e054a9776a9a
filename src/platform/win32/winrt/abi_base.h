// The base types of the Windows Runtime ABI as our interface declarations
// use them. On Windows they are the system's own types; elsewhere (where only
// the portable checks of the declarations are compiled) stand-ins of the same
// size and layout.
#pragma once

#include <cstddef>
#include <cstdint>

#ifdef _WIN32
#  include <windows.h>
#  include <hstring.h>
#  define TARVEL_ABI_CALL __stdcall
#else
#  define TARVEL_ABI_CALL
#endif

namespace tarvel::platform::winrt::abi {

#ifdef _WIN32
using ::GUID;
using ::HRESULT;
using ::HSTRING;
#else
using HRESULT = int32_t;
struct GUID {
    uint32_t Data1;
    uint16_t Data2;
    uint16_t Data3;
    uint8_t Data4[8];
};
struct HSTRING__;
using HSTRING = HSTRING__*;
#endif

// ULONG of the Windows ABI is 32 bits wide.
using ULONG32 = uint32_t;
using boolean8 = uint8_t;  // the ABI's boolean: one byte, 0 or 1

static_assert(sizeof(GUID) == 16);
static_assert(sizeof(HRESULT) == 4);

struct EventRegistrationToken {
    int64_t value;
};
struct DateTime {
    int64_t UniversalTime;
};
struct TimeSpan {
    int64_t Duration;
};

}  // namespace tarvel::platform::winrt::abi

// Interface identifiers at compile time: parsing the text form, the
// signature texts of Windows Runtime types, and the identifiers of
// parameterised interface instances derived from them (a version 5 UUID over
// the signature, in the namespace 11f47ad5-7b73-42c0-abae-878b1e16adee).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/hex.h"
#include "platform/win32/winrt/abi_base.h"
#include "platform/win32/winrt/sha1.h"

namespace tarvel::platform::winrt {

constexpr bool SameGuid(const abi::GUID& a, const abi::GUID& b) {
    if (a.Data1 != b.Data1 || a.Data2 != b.Data2 || a.Data3 != b.Data3) return false;
    for (size_t i = 0; i < 8; ++i) {
        if (a.Data4[i] != b.Data4[i]) return false;
    }
    return true;
}

namespace detail {

// The bits of `count` hex digits from `at`; a bad digit or a missing dash
// makes the evaluation fail, so that a typo stops the build.
constexpr uint64_t HexField(std::string_view text, size_t at, size_t count) {
    uint64_t value = 0;
    for (size_t i = 0; i < count; ++i) {
        const int digit = HexDigitValue(text.at(at + i));
        if (digit < 0) throw "not a hexadecimal digit";
        value = value << 4 | static_cast<uint64_t>(digit);
    }
    return value;
}

}  // namespace detail

// "xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx" (no braces).
constexpr abi::GUID Iid(std::string_view text) {
    if (text.size() != 36 || text[8] != '-' || text[13] != '-' || text[18] != '-' || text[23] != '-') {
        throw "not a GUID text";
    }
    abi::GUID g{};
    g.Data1 = static_cast<uint32_t>(detail::HexField(text, 0, 8));
    g.Data2 = static_cast<uint16_t>(detail::HexField(text, 9, 4));
    g.Data3 = static_cast<uint16_t>(detail::HexField(text, 14, 4));
    g.Data4[0] = static_cast<uint8_t>(detail::HexField(text, 19, 2));
    g.Data4[1] = static_cast<uint8_t>(detail::HexField(text, 21, 2));
    for (size_t i = 0; i < 6; ++i) g.Data4[2 + i] = static_cast<uint8_t>(detail::HexField(text, 24 + 2 * i, 2));
    return g;
}

// A signature text of bounded length, built at compile time.
class Signature {
public:
    static constexpr size_t kCapacity = 480;

    constexpr Signature() = default;
    constexpr explicit Signature(std::string_view text) { Append(text); }

    constexpr Signature& Append(std::string_view text) {
        for (char c : text) Append(c);
        return *this;
    }
    constexpr Signature& Append(char c) {
        if (size_ == kCapacity) throw "signature too long";
        text_[size_++] = c;
        return *this;
    }
    constexpr Signature& Append(const Signature& other) { return Append(other.View()); }
    constexpr std::string_view View() const { return std::string_view(text_.data(), size_); }

private:
    std::array<char, kCapacity> text_{};
    size_t size_ = 0;
};

// "{xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx}", lower case.
constexpr Signature GuidSignature(const abi::GUID& g) {
    constexpr char kDigits[] = "0123456789abcdef";
    Signature s;
    auto hex = [&](uint64_t value, int digits) {
        for (int i = digits - 1; i >= 0; --i) s.Append(kDigits[(value >> (4 * i)) & 0xF]);
    };
    s.Append('{');
    hex(g.Data1, 8);
    s.Append('-');
    hex(g.Data2, 4);
    s.Append('-');
    hex(g.Data3, 4);
    s.Append('-');
    hex(g.Data4[0], 2);
    hex(g.Data4[1], 2);
    s.Append('-');
    for (size_t i = 2; i < 8; ++i) hex(g.Data4[i], 2);
    s.Append('}');
    return s;
}

// rc(Full.Class.Name;{default-interface-iid})
constexpr Signature RuntimeClassSignature(std::string_view name, const abi::GUID& default_interface) {
    Signature s("rc(");
    s.Append(name).Append(';').Append(GuidSignature(default_interface)).Append(')');
    return s;
}

// enum(Full.Enum.Name;i4), or ;u4 for a flags enumeration.
constexpr Signature EnumSignature(std::string_view name, bool flags = false) {
    Signature s("enum(");
    s.Append(name).Append(flags ? ";u4)" : ";i4)");
    return s;
}

// pinterface({piid};arg1;arg2...)
template <typename... Args>
constexpr Signature PinterfaceSignature(const abi::GUID& piid, const Args&... args) {
    Signature s("pinterface(");
    s.Append(GuidSignature(piid));
    ((s.Append(';').Append(args)), ...);
    s.Append(')');
    return s;
}

// The identifier of a parameterised instance from its signature text.
constexpr abi::GUID ParameterizedIid(std::string_view signature) {
    constexpr std::array<uint8_t, 16> kNamespace = {0x11, 0xf4, 0x7a, 0xd5, 0x7b, 0x73, 0x42, 0xc0,
                                                    0xab, 0xae, 0x87, 0x8b, 0x1e, 0x16, 0xad, 0xee};
    Sha1Digest d = Sha1Of(kNamespace, signature);
    d[6] = static_cast<uint8_t>((d[6] & 0x0F) | 0x50);
    d[8] = static_cast<uint8_t>((d[8] & 0x3F) | 0x80);
    abi::GUID g{};
    g.Data1 = uint32_t{d[0]} << 24 | uint32_t{d[1]} << 16 | uint32_t{d[2]} << 8 | uint32_t{d[3]};
    g.Data2 = static_cast<uint16_t>(d[4] << 8 | d[5]);
    g.Data3 = static_cast<uint16_t>(d[6] << 8 | d[7]);
    for (size_t i = 0; i < 8; ++i) g.Data4[i] = d[8 + i];
    return g;
}

}  // namespace tarvel::platform::winrt

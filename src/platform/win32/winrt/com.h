// Owners of Windows Runtime references: ComPtr holds one reference to an
// interface (released when it goes), Hstring one string handle (deleted when
// it goes). Every interface pointer and string the backend obtains is put
// into one of them at once, so that each way out releases it.
#pragma once

#include <string>
#include <string_view>
#include <utility>

#include "base/result.h"
#include "platform/win32/winrt/abi.h"
#include "platform/win32/winrt/runtime.h"

namespace tarvel::platform::winrt {

template <typename T>
class ComPtr {
public:
    ComPtr() = default;
    ComPtr(const ComPtr& other) : p_(other.p_) { AddRef(); }
    ComPtr(ComPtr&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
    ~ComPtr() { Reset(); }
    ComPtr& operator=(ComPtr other) noexcept {
        std::swap(p_, other.p_);
        return *this;
    }

    // Takes over a reference the caller owns.
    static ComPtr Attach(T* p) {
        ComPtr ptr;
        ptr.p_ = p;
        return ptr;
    }
    // Takes a reference of its own.
    static ComPtr Share(T* p) {
        ComPtr ptr = Attach(p);
        ptr.AddRef();
        return ptr;
    }

    T* Get() const { return p_; }
    T* operator->() const { return p_; }
    explicit operator bool() const { return p_ != nullptr; }
    // For an [out] parameter: drops what is held first.
    T** Put() {
        Reset();
        return &p_;
    }
    void** PutVoid() { return reinterpret_cast<void**>(Put()); }
    void Reset() {
        if (T* p = std::exchange(p_, nullptr)) p->lpVtbl->Release(p);
    }

    // QueryInterface for U; the HRESULT tells why it failed.
    template <typename U>
    abi::HRESULT As(ComPtr<U>& out) const {
        return p_->lpVtbl->QueryInterface(p_, &abi::kIidOf<U>, out.PutVoid());
    }

private:
    void AddRef() {
        if (p_ != nullptr) p_->lpVtbl->AddRef(p_);
    }

    T* p_ = nullptr;
};

class Hstring {
public:
    Hstring() = default;
    Hstring(const Hstring&) = delete;
    Hstring& operator=(const Hstring&) = delete;
    Hstring(Hstring&& other) noexcept : h_(std::exchange(other.h_, nullptr)) {}
    Hstring& operator=(Hstring&& other) noexcept {
        std::swap(h_, other.h_);
        return *this;
    }
    ~Hstring() {
        if (h_ != nullptr) Runtime()->WindowsDeleteString(h_);
    }

    HSTRING Get() const { return h_; }
    HSTRING* Put() {
        *this = Hstring();
        return &h_;
    }

private:
    HSTRING h_ = nullptr;
};

// The UTF-8 text of a handle (empty for the null handle).
std::string ToUtf8(HSTRING text);
// A new handle with the UTF-16 form of `text`.
Result<Hstring> ToHstring(std::string_view text);

}  // namespace tarvel::platform::winrt

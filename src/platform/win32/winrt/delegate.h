// The COM delegates the backend hands to the system: completion handlers of
// asynchronous operations and handlers of typed events. Each is an
// IUnknown-based object with Invoke in slot 3 that answers IUnknown, its own
// instance identifier and IAgileObject (it may be called on any thread), is
// reference counted, and never lets an exception out of Invoke. It
// aggregates the free-threaded marshaler and answers IMarshal with it, as the
// delegates of the platform's own projections do, so that COM hands it to
// another apartment as it is instead of failing to marshal it.
//
// A delegate that the system invokes inside the very call that registers it
// (as it does with an operation that has already completed) does not run
// there: its invocation is queued to the backend's callback thread, so that
// handlers always run on a platform thread, never inside the caller's call.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <thread>
#include <tuple>
#include <type_traits>

#include "platform/win32/winrt/callback_queue.h"
#include "platform/win32/winrt/com.h"

namespace tarvel::platform::winrt {

// Delegates alive now, for the tests that check that every one went.
int LiveDelegates();

namespace detail {
void CountDelegate(int change);

// An argument as it is kept while its invocation waits in the queue: an
// interface pointer with a reference of its own, a value as it is.
template <typename A>
struct Held {
    using Type = A;
    static Type Take(A a) { return a; }
    static A Get(const Type& held) { return held; }
};
template <typename I>
struct Held<I*> {
    using Type = ComPtr<I>;
    static Type Take(I* p) { return ComPtr<I>::Share(p); }
    static I* Get(const Type& held) { return held.Get(); }
};
}  // namespace detail

template <typename Interface, typename... Args>
class Delegate {
public:
    using Function = std::function<void(Args...)>;

    // A new delegate holding one reference, which the returned owner has.
    static ComPtr<Interface> New(Function function, std::shared_ptr<CallbackQueue> queue) {
        auto* self = new Delegate(std::move(function), std::move(queue));
        return ComPtr<Interface>::Attach(&self->header_.abi);
    }

    // Marks the calling thread as registering `delegate` until the scope
    // ends: an invocation on this thread meanwhile is queued.
    class Registration {
    public:
        explicit Registration(const ComPtr<Interface>& delegate) : self_(From(delegate.Get())) {
            self_->registering_.store(std::this_thread::get_id());
        }
        ~Registration() { self_->registering_.store(std::thread::id()); }
        Registration(const Registration&) = delete;
        Registration& operator=(const Registration&) = delete;

    private:
        Delegate* self_;
    };

private:
    using Vtbl = std::remove_const_t<std::remove_pointer_t<decltype(Interface::lpVtbl)>>;

    // What the system sees: the vtable pointer first, then the way back to us.
    struct Header {
        Interface abi;
        Delegate* self;
    };
    static_assert(std::is_standard_layout_v<Header>);

    Delegate(Function function, std::shared_ptr<CallbackQueue> queue)
        : function_(std::move(function)), queue_(std::move(queue)) {
        header_.abi.lpVtbl = &kVtbl;
        header_.self = this;
        detail::CountDelegate(+1);
        // The marshaler's own IUnknown, which the delegate owns; without
        // one (no such function in this combase) IMarshal is not offered.
        const RuntimeFunctions* runtime = Runtime();
        if (runtime != nullptr && runtime->CoCreateFreeThreadedMarshaler != nullptr) {
            IUnknown* inner = nullptr;
            if (SUCCEEDED(runtime->CoCreateFreeThreadedMarshaler(reinterpret_cast<IUnknown*>(&header_.abi), &inner))) {
                marshaler_ = inner;
            }
        }
    }
    ~Delegate() {
        if (marshaler_ != nullptr) marshaler_->Release();
        detail::CountDelegate(-1);
    }

    static Delegate* From(Interface* p) { return reinterpret_cast<Header*>(p)->self; }

    static abi::HRESULT TARVEL_ABI_CALL QueryInterface(Interface* p, const abi::GUID* iid, void** out) {
        if (out == nullptr) return E_POINTER;
        if (SameGuid(*iid, abi::kIidOf<abi::IUnknownAbi>) || SameGuid(*iid, abi::kIidOf<Interface>) ||
            SameGuid(*iid, abi::kIidOf<abi::IAgileObjectAbi>)) {
            AddRef(p);
            *out = p;
            return S_OK;
        }
        IUnknown* marshaler = From(p)->marshaler_;
        if (SameGuid(*iid, abi::kIidOf<abi::IMarshalAbi>) && marshaler != nullptr) {
            return marshaler->QueryInterface(*iid, out);
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    static abi::ULONG32 TARVEL_ABI_CALL AddRef(Interface* p) { return ++From(p)->refs_; }
    static abi::ULONG32 TARVEL_ABI_CALL Release(Interface* p) {
        Delegate* self = From(p);
        const abi::ULONG32 left = --self->refs_;
        if (left == 0) delete self;
        return left;
    }
    static abi::HRESULT TARVEL_ABI_CALL Invoke(Interface* p, Args... args) {
        Delegate* self = From(p);
        try {
            if (self->registering_.load() == std::this_thread::get_id() && self->queue_) {
                auto held = std::make_tuple(detail::Held<Args>::Take(args)...);
                self->queue_->Post([function = self->function_, held = std::move(held)] {
                    std::apply([&function](const auto&... h) { function(detail::Held<Args>::Get(h)...); }, held);
                });
            } else {
                self->function_(args...);
            }
            return S_OK;
        } catch (...) {
            return E_UNEXPECTED;
        }
    }

    static constexpr Vtbl kVtbl = {&QueryInterface, &AddRef, &Release, &Invoke};

    Header header_;
    std::atomic<abi::ULONG32> refs_{1};
    std::atomic<std::thread::id> registering_{};
    Function function_;
    std::shared_ptr<CallbackQueue> queue_;
    IUnknown* marshaler_ = nullptr;
};

}  // namespace tarvel::platform::winrt

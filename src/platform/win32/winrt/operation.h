// An asynchronous Windows Runtime operation behind the platform interface's
// AsyncOperation: the completion handler becomes a COM delegate, the results
// are converted once fetched, and the operation is closed when it goes.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/ble.h"
#include "platform/win32/winrt/delegate.h"
#include "platform/win32/winrt/errors.h"

namespace tarvel::platform::winrt {

template <typename T, typename AbiT>
class Operation final : public ble::AsyncOperation<T> {
public:
    using Op = abi::IAsyncOperation<AbiT>;
    using Handler = abi::IAsyncOperationCompletedHandler<AbiT>;
    // Turns a fetched result into ours; it takes over the reference a returned interface pointer carries.
    using Convert = std::function<Result<T>(AbiT)>;

    Operation(ComPtr<Op> op, std::string call, Convert convert, std::shared_ptr<CallbackQueue> queue)
        : op_(std::move(op)), call_(std::move(call)), convert_(std::move(convert)), queue_(std::move(queue)) {}

    ~Operation() override {
        ApartmentScope scope;
        ComPtr<abi::IAsyncInfo> info;
        if (SUCCEEDED(op_.As(info))) info->lpVtbl->Close(info.Get());
    }

    Error SetCompleted(typename ble::AsyncOperation<T>::CompletedHandler handler) override {
        ApartmentScope scope;
        if (scope.error()) return scope.error();
        ComPtr<Handler> delegate = Delegate<Handler, Op*, abi::AsyncStatus>::New(
            [handler = std::move(handler)](Op*, abi::AsyncStatus status) {
                handler(static_cast<ble::AsyncStatus>(status));
            },
            queue_);
        HRESULT hr;
        {
            typename Delegate<Handler, Op*, abi::AsyncStatus>::Registration registering(delegate);
            hr = op_->lpVtbl->put_Completed(op_.Get(), delegate.Get());
        }
        if (FAILED(hr)) return CallFailed(call_ + " completion handler", hr);
        return {};
    }

    void Cancel() override {
        ApartmentScope scope;
        ComPtr<abi::IAsyncInfo> info;
        if (SUCCEEDED(op_.As(info))) info->lpVtbl->Cancel(info.Get());
    }

    // IAsyncInfo.ErrorCode: the HRESULT an operation that ended in Error ended with.
    Error ErrorCause() override {
        ApartmentScope scope;
        ComPtr<abi::IAsyncInfo> info;
        HRESULT hr = op_.As(info);
        if (FAILED(hr)) return CallFailed(call_ + " as IAsyncInfo", hr);
        HRESULT code = S_OK;
        hr = info->lpVtbl->get_ErrorCode(info.Get(), &code);
        if (FAILED(hr)) return CallFailed(call_ + " ErrorCode", hr);
        if (code == S_OK) return {};
        return ErrorCode(call_, code);
    }

    Result<T> GetResults() override {
        ApartmentScope scope;
        if (scope.error()) return scope.error();
        AbiT value{};
        const HRESULT hr = op_->lpVtbl->GetResults(op_.Get(), &value);
        if (FAILED(hr)) return CallFailed(call_, hr);
        return convert_(value);
    }

private:
    ComPtr<Op> op_;
    const std::string call_;
    Convert convert_;
    std::shared_ptr<CallbackQueue> queue_;
};

// The operation a call started, or the call's failure.
template <typename T, typename AbiT>
Result<ble::AsyncOperationPtr<T>> Started(HRESULT hr, ComPtr<abi::IAsyncOperation<AbiT>> op, std::string call,
                                          typename Operation<T, AbiT>::Convert convert,
                                          std::shared_ptr<CallbackQueue> queue) {
    if (FAILED(hr)) return CallFailed(call, hr);
    if (!op) return CallFailed(call, E_POINTER);
    return ble::AsyncOperationPtr<T>(
        std::make_shared<Operation<T, AbiT>>(std::move(op), std::move(call), std::move(convert), std::move(queue)));
}

}  // namespace tarvel::platform::winrt

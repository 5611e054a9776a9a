// The address type each device was last seen advertising with: a lookup by
// address alone does not find a device with a random address, a lookup with
// its type does. Bounded: the devices seen longest ago go first.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <optional>

#include "platform/win32/winrt/abi.h"

namespace tarvel::platform::winrt {

class AddressTypes {
public:
    static constexpr size_t kMaxDevices = 256;

    void Seen(uint64_t address, abi::BluetoothAddressType type) {
        std::lock_guard lock(mu_);
        if (types_.insert_or_assign(address, type).second) order_.push_back(address);
        while (order_.size() > kMaxDevices) {
            types_.erase(order_.front());
            order_.pop_front();
        }
    }

    std::optional<abi::BluetoothAddressType> Of(uint64_t address) const {
        std::lock_guard lock(mu_);
        auto it = types_.find(address);
        if (it == types_.end()) return std::nullopt;
        return it->second;
    }

private:
    mutable std::mutex mu_;
    std::map<uint64_t, abi::BluetoothAddressType> types_;
    std::deque<uint64_t> order_;
};

}  // namespace tarvel::platform::winrt

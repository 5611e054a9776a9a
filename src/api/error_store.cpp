/*
 * Keeps one error text for the whole process behind a shared mutex: writers hold it alone, while
 * readers share it and take a copy. The text is not kept per thread, so a call on one thread can
 * replace or clear what another is about to read.
 */
#include "api/error_store.h"

#include <cstring>
#include <mutex>

namespace tarvel::api {

void ErrorManager::SetError(const tarvel::Error& error) {
    std::unique_lock lock(mu);
    lastError = error ? error.Message() : std::string();
}

void ErrorManager::SetErrorString(std::string text) {
    std::unique_lock lock(mu);
    lastError = std::move(text);
}

std::string ErrorManager::GetError() const {
    std::shared_lock lock(mu);
    return lastError;
}

void ErrorManager::ClearError() {
    std::unique_lock lock(mu);
    lastError.clear();
}

ErrorManager& errorManager() {
    static ErrorManager manager;
    return manager;
}

int CopyLastError(char* buffer, int buffer_len) {
    constexpr int kMaxBufferLen = 1 << 30;
    // Outside 1 ... 2^30, or without a buffer, nothing can be written safely.
    if (buffer == nullptr || buffer_len <= 0 || buffer_len > kMaxBufferLen) return 0;
    const std::string text = errorManager().GetError();
    // One byte is reserved for the NUL: a 10-byte text and a buffer of 4 give n = 3, a buffer of
    // 11 gives all 10.
    const size_t n = text.size() < static_cast<size_t>(buffer_len) ? text.size() : static_cast<size_t>(buffer_len) - 1;
    if (n > 0) std::memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
    return static_cast<int>(n);
}

}  // namespace tarvel::api

// Pieces both CAN drivers' exchanges share.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string_view>

#include "base/error.h"

namespace tarvel::driver::can {

inline constexpr uint32_t kRequestIdBase = 0x600;
inline constexpr uint32_t kAnswerIdBase = 0x580;
inline constexpr size_t kFrameLength = 8;
inline constexpr std::chrono::milliseconds kDefaultAnswerDeadline{300};
inline constexpr std::chrono::milliseconds kReadErrorPause{10};

// The identifiers are 32-bit sums; the node number is not limited.
inline uint32_t RequestId(int64_t no) { return kRequestIdBase + static_cast<uint32_t>(no); }
inline uint32_t AnswerId(int64_t no) { return kAnswerIdBase + static_cast<uint32_t>(no); }

// When one Write stops waiting for its answer: Timeout after now, 300 ms for 0.
std::chrono::steady_clock::time_point AnswerDeadline(std::chrono::nanoseconds timeout);

// What a Write does with a failed read: returns the error to end with, or
// the empty error after logging `log_message` and pausing (retry allowed).
// A text holding `not_initialized_marker` always ends the Write with the
// shared "not initialized".
Error OnReadError(const Error& err, std::string_view not_initialized_marker, bool retry, std::string_view log_message,
                  int64_t no);

}  // namespace tarvel::driver::can

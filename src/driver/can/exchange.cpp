/*
 * Computes when a Write gives up on its answer, and turns a failed read into a final error or a
 * pause before the next poll.
 */
#include "driver/can/exchange.h"

#include <string>
#include <thread>

#include "driver/errors.h"
#include "log/logger.h"

namespace tarvel::driver::can {

std::chrono::steady_clock::time_point AnswerDeadline(std::chrono::nanoseconds timeout) {
    const auto now = std::chrono::steady_clock::now();
    if (timeout == std::chrono::nanoseconds::zero()) return now + kDefaultAnswerDeadline;
    // Only an exact zero selects the default: a negative timeout gives a deadline already past, so
    // Write sends without polling.
    return now + timeout;
}

Error OnReadError(const Error& err, std::string_view not_initialized_marker, bool retry, std::string_view log_message,
                  int64_t no) {
    if (err.Message().find(not_initialized_marker) != std::string::npos) return driver::Errors().NotInitialized;
    if (!retry) return err;
    log::Warn(std::string(log_message), {{"err", err}, {"no", no}});
    // The pause counts against the Write's deadline, and keeps a lasting error from becoming a
    // busy loop.
    std::this_thread::sleep_for(kReadErrorPause);
    return {};
}

}  // namespace tarvel::driver::can

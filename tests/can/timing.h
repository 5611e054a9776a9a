// Measuring how long a call took, for order-of-magnitude checks.
#pragma once

#include <chrono>

namespace tarvel::testing {

template <typename F>
std::chrono::milliseconds TimeOf(F&& f) {
    const auto start = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
}

// A wait meant to last `expected`: at least most of it, and within its order
// of magnitude (loaded machines, sanitizers and Wine stretch every wait).
#define EXPECT_ABOUT(elapsed, expected)      \
  do {                                       \
    EXPECT_GE((elapsed), (expected)*9 / 10); \
    EXPECT_LT((elapsed), (expected)*10);     \
  } while (0)

}  // namespace tarvel::testing

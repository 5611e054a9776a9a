/*
 * Pins down how errors are told apart: Is goes by the identity of a created value, looks inward
 * through wrapped and joined causes, and pays no attention to the message. The cases move from the
 * empty error through wrapping and joining to the driver's shared table, and end with Result
 * carrying either a value or one of those errors. Message texts are compared exactly, so a changed
 * prefix, separator or wording fails here.
 */
#include <gtest/gtest.h>

#include "base/error.h"
#include "base/result.h"
#include "driver/errors.h"

namespace tarvel {
namespace {

TEST(Error, EmptyErrorIsSuccess) {
    Error none;
    EXPECT_FALSE(none);
    EXPECT_TRUE(none.ok());
    EXPECT_EQ(none.Message(), "");
}

TEST(Error, IdentityIsTheValueNotTheText) {
    Error a = Error::New("same text");
    Error b = Error::New("same text");
    EXPECT_TRUE(Is(a, a));
    EXPECT_FALSE(Is(a, b));
    // A copy keeps the identity of its source, so errors can be held and returned by value and
    // still be recognised.
    Error copy = a;
    EXPECT_TRUE(Is(copy, a));
}

TEST(Error, WrapKeepsTheCauseTestable) {
    Error cause = Error::New("invalid id");
    // The prefix goes directly before the cause's text with nothing added, so the ": " has to be
    // part of the argument.
    Error once = Error::WrapPrefix("flush error: ", cause);
    Error twice = Error::Wrap("outer", once);
    EXPECT_EQ(once.Message(), "flush error: invalid id");
    EXPECT_TRUE(Is(once, cause));
    EXPECT_TRUE(Is(twice, cause));
    EXPECT_TRUE(Is(twice, once));
    // Matching runs from the wrapper to its cause and not back.
    EXPECT_FALSE(Is(cause, once));
}

TEST(Error, JoinMatchesEitherAndJoinsTextsWithLineFeed) {
    Error a = Error::New("invalid checksum");
    Error b = Error::New("5A");
    Error joined = Error::Join(a, b);
    EXPECT_EQ(joined.Message(), "invalid checksum\n5A");
    EXPECT_TRUE(Is(joined, a));
    EXPECT_TRUE(Is(joined, b));
    EXPECT_FALSE(Is(joined, Error::New("invalid checksum")));
    // The search has to pass through the wrapper and then into the second branch of the join.
    EXPECT_TRUE(Is(Error::Wrap("x", joined), b));
}

TEST(Error, SharedValuesAreCreatedOnceInDeclarationOrder) {
    const auto& e = driver::Errors();
    const std::vector<std::pair<const Error*, const char*>> rows = {
        {&e.NoAcknowledge, "no acknowledge from device"},
        {&e.OperationTimeout, "operation timeout"},
        {&e.InvalidChecksum, "invalid checksum"},
        {&e.InvalidDataLength, "invalid data length"},
        {&e.InvalidDataType, "invalid data type"},
        {&e.InvalidAddress, "invalid address"},
        {&e.InvalidFunctionCode, "invalid function code"},
        {&e.InvalidSubIndex, "invalid sub index"},
        {&e.InvalidStatus, "invalid status"},
        {&e.InvalidId, "invalid id"},
        {&e.UnknownBaudRate, "unknown baud rate"},
        {&e.NotInitialized, "not initialized"},
        {&e.FailedToLoadLibrary, "failed to load library"},
        {&e.FailedToOpenDevice, "failed to open device"},
        {&e.FailedToCloseDevice, "failed to close device"},
        {&e.FailedToInitChannel, "failed to initialize channel"},
        {&e.FailedToStartChannel, "failed to start channel"},
        {&e.FailedToTransmit, "failed to transmit data"},
        {&e.CtxDone, "NG_CTX_DONE"},
        {&e.InvalidDriverType, "invalid driver type"},
    };
    for (size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(rows[i].second);
        EXPECT_EQ(rows[i].first->Message(), rows[i].second);
        for (size_t j = 0; j < rows.size(); ++j) {
            // All 20 by 20 pairs are compared: two entries sharing one identity would match at i
            // != j and fail.
            EXPECT_EQ(Is(*rows[i].first, *rows[j].first), i == j);
        }
    }
    EXPECT_TRUE(Is(driver::Errors().InvalidId, e.InvalidId));  // the same value on every call
}

TEST(Result, HoldsValueOrError) {
    Result<int> good = 5;
    ASSERT_TRUE(good.ok());
    EXPECT_EQ(*good, 5);
    Result<int> bad = driver::Errors().InvalidId;
    ASSERT_FALSE(bad.ok());
    EXPECT_TRUE(Is(bad.error(), driver::Errors().InvalidId));
}

}  // namespace
}  // namespace tarvel

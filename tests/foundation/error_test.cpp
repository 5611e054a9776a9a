#include <gtest/gtest.h>

#include <type_traits>

#include "api/errors.h"
#include "base/error.h"
#include "base/error_registry.h"
#include "base/result.h"
#include "bluetooth/errors.h"
#include "driver/errors.h"
#include "platform/file_errors.h"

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
        {&e.InvalidTextLength, "invalid text length"},
    };
    for (size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(rows[i].second);
        EXPECT_EQ(rows[i].first->Message(), rows[i].second);
        for (size_t j = 0; j < rows.size(); ++j) {
            EXPECT_EQ(Is(*rows[i].first, *rows[j].first), i == j);
        }
    }
    EXPECT_TRUE(Is(driver::Errors().InvalidId, e.InvalidId));  // the same value on every call
}

// Two values of one text: still two identities.
struct TwinErrors : ErrorRegistry<TwinErrors> {
    using ErrorRegistry::ErrorRegistry;
    Error First = Error::New("twin");
    Error Second = Error::New("twin");
};
// Only Instance() makes a registry: a copy or a second one would bring values
// of the same texts with other identities.
static_assert(!std::is_default_constructible_v<TwinErrors>);
static_assert(!std::is_copy_constructible_v<TwinErrors>);
static_assert(!std::is_copy_assignable_v<TwinErrors>);

TEST(ErrorRegistry, OneRegistryWhoseValuesEachHaveTheirOwnIdentity) {
    const TwinErrors& twins = TwinErrors::Instance();
    EXPECT_EQ(&twins, &TwinErrors::Instance());
    EXPECT_EQ(twins.First.Message(), "twin");
    EXPECT_EQ(twins.Second.Message(), "twin");
    EXPECT_FALSE(Is(twins.First, twins.Second));
    EXPECT_TRUE(Is(Error::WrapPrefix("outer: ", TwinErrors::Instance().Second), twins.Second));
}

// The texts the host reads, registry by registry: each value exactly its
// text, a value of its own, and the same value on every call.
template <typename Values>
using TextRows = std::vector<std::pair<Error Values::*, const char*>>;

template <typename Values>
void ExpectRegistry(const Values& (*registry)(), const TextRows<Values>& rows) {
    const Values& values = registry();
    EXPECT_EQ(&values, &registry());
    for (size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(rows[i].second);
        EXPECT_EQ((values.*rows[i].first).Message(), rows[i].second);
        for (size_t j = 0; j < rows.size(); ++j) {
            EXPECT_EQ(Is(values.*rows[i].first, values.*rows[j].first), i == j);
        }
    }
}

TEST(ErrorRegistry, ApiTexts) {
    using E = api::ApiErrors;
    const TextRows<E> rows = {
        {&E::NoSession, "no session, create port first"},
        {&E::QMaxOutOfRange, "q_max out of range, min 0, max 2048"},
        {&E::ProfileSpeedNegative, "profile speed must not be negative"},
        {&E::ProfileAccelerationNegative, "profile acceleration must not be negative"},
        {&E::ProfileDecelerationNegative, "profile deceleration must not be negative"},
        {&E::CanNodeOutOfRange, "node out of range, min 1, max 127"},
        {&E::NodeByteOutOfRange, "node out of range, min 0, max 255"},
        {&E::IndexOutOfRange, "index out of range, min 0x000000, max 0xFFFFFF"},
    };
    ExpectRegistry(&api::Errors, rows);
}

TEST(ErrorRegistry, BluetoothTexts) {
    using E = bluetooth::BluetoothErrors;
    const TextRows<E> rows = {
        {&E::ParseMAC, "bluetooth: failed to parse MAC address"},
        {&E::UnmarshalMAC, "bluetooth: failed to unmarshal the binary MAC address"},
        {&E::UnmarshalUUID, "bluetooth: failed to unmarshal the given binary UUID"},
        {&E::ParseUUID, "bluetooth: failed to parse UUID"},
        {&E::ScanInProgress, "bluetooth: a scan is already in progress"},
        {&E::DeviceNotFound, "device with the given address was not found"},
        {&E::WriteNotSupported, "bluetooth: write not supported"},
        {&E::WriteWithoutResponseNotSupported, "bluetooth: write without response not supported"},
        {&E::WriteFailed, "bluetooth: write failed"},
        {&E::ReadNotSupported, "bluetooth: read not supported"},
        {&E::NotifyOrIndicateNotSupported, "bluetooth: notify or indicate not supported"},
        {&E::IndicateNotSupported, "bluetooth: indicate not supported"},
        {&E::NotifyNotSupported, "bluetooth: notify not supported"},
        {&E::InvalidNotificationMode, "bluetooth: invalid notification mode"},
        {&E::EnableNotificationsFailed, "bluetooth: enable notifications failed"},
    };
    ExpectRegistry(&bluetooth::Errors, rows);
}

TEST(ErrorRegistry, FileTexts) {
    using E = platform::FileErrorValues;
    const TextRows<E> rows = {
        {&E::UnsafeDirectory, "directory is not private to this user"},
        {&E::ContentMismatch, "file does not hold the expected bytes"},
        {&E::NotEmbedded, "file is not embedded in this build"},
        {&E::UnsafeFile, "file is not private to this user"},
    };
    ExpectRegistry(&platform::FileErrors, rows);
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

// The round trips every Bluetooth LE link test runs over a fresh link client,
// whatever stack carries it: each integer type at an edge of its range, and
// texts of 0, 7, 8, 21 and 300 bytes, each read back.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "drive.h"
#include "link/client.h"
#include "objects.h"

namespace tarvel::testing {

// `drive`, where the test holds the drive in its own process, is checked to
// hold every integer written. Call through ASSERT_NO_FATAL_FAILURE.
inline void ExpectRoundTrips(link::Client& c, sim::Drive* drive) {
    namespace objects = sim::objects;
    auto soon = [] { return link::util::Deadline::After(std::chrono::seconds(5)); };
    const struct Row {
        uint32_t od;
        const char* type;
        int64_t value;
    } rows[] = {
        {objects::kTestI8, "Integer8", -5},       {objects::kTestI16, "Integer16", -32768},
        {objects::kTestI32, "Integer32", -1000},  {objects::kTestU8, "Unsigned8", 255},
        {objects::kTestU16, "Unsigned16", 65535}, {objects::kTestU32, "Unsigned32", 4294967295LL},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.type);
        Result<int64_t> written = c.WriteInt(soon(), 1, row.od, row.value, link::types::DataType(row.type));
        ASSERT_TRUE(written.ok()) << written.error().Message();
        Result<int64_t> read = c.ReadInt(soon(), 1, row.od, link::types::DataType(row.type));
        ASSERT_TRUE(read.ok()) << read.error().Message();
        EXPECT_EQ(*read, row.value);
        if (drive) {
            EXPECT_EQ(drive->ReadInt(row.od), row.value);
        }
    }
    for (size_t length : {0, 7, 8, 21, 300}) {
        SCOPED_TRACE(length);
        std::string text;
        for (size_t i = 0; i < length; ++i) text += static_cast<char>('a' + i % 26);
        ASSERT_FALSE(c.WriteText(soon(), 1, objects::kTestText, text));
        Result<std::string> read = c.ReadText(soon(), 1, objects::kTestText);
        ASSERT_TRUE(read.ok()) << read.error().Message();
        EXPECT_EQ(*read, text);
    }
}

}  // namespace tarvel::testing

// The tool's JSON reader takes what the library writes and refuses what is
// not JSON, so that a broken result is reported instead of read wrongly.
#include <gtest/gtest.h>

#include <string>

#include "api/envelope.h"
#include "json/envelope.h"
#include "json/reader.h"

namespace tarvel::tool::json {
namespace {

TEST(ToolJsonReader, StringLiterals) {
    const struct {
        std::string literal;
        bool ok;
        std::string text;
    } rows[] = {
        {R"("plain")", true, "plain"},
        {R"("\"\\\/\b\f\n\r\t")", true, "\"\\/\b\f\n\r\t"},
        {R"("\u003c\u00e9\u2028")", true, "<\xC3\xA9\xE2\x80\xA8"},
        {R"("\ud83d\ude00")", true, "\xF0\x9F\x98\x80"},  // a surrogate pair
        {R"("\u0000")", true, std::string(1, '\0')},
        {"\"\xC3\xA9\"", true, "\xC3\xA9"},              // raw UTF-8
        {"\"tab\there\"", false, ""},                    // a raw control character
        {"\"\xFF\"", false, ""},                         // a byte outside UTF-8
        {"\"\xC3\"", false, ""},                         // a cut sequence
        {R"("\ud83d")", false, ""},                      // a lone high surrogate
        {R"("\ud83dx\ude00")", false, ""},
        {R"("\ude00")", false, ""},                      // a lone low surrogate
        {R"("\ud83d\u0041")", false, ""},                // high, then no low
        {R"("\x41")", false, ""},                        // no such escape
        {R"("\u12")", false, ""},
        {R"("\u12G4")", false, ""},
        {R"("open)", false, ""},
        {R"("two" )", false, ""},                        // more than one literal
        {"", false, ""},
    };
    for (const auto& row : rows) {
        std::string text;
        EXPECT_EQ(ReadString(row.literal, text), row.ok) << row.literal;
        if (row.ok) {
            EXPECT_EQ(text, row.text) << row.literal;
        }
    }
}

TEST(ToolJsonReader, Integers) {
    const struct {
        std::string text;
        bool ok;
        int64_t value;
    } rows[] = {
        {"0", true, 0},
        {"-90", true, -90},
        {"9223372036854775807", true, INT64_MAX},
        {"-9223372036854775808", true, INT64_MIN},
        {"9223372036854775808", false, 0},  // beyond 64 bits
        {"007", false, 0},                  // JSON writes no leading zero
        {"-", false, 0},
        {"x", false, 0},
    };
    for (const auto& row : rows) {
        Reader r(row.text);
        const int64_t v = r.Integer();
        EXPECT_EQ(!r.Failed() && r.AtEnd(), row.ok) << row.text;
        if (row.ok) {
            EXPECT_EQ(v, row.value) << row.text;
        }
    }
}

TEST(ToolJsonReader, EnvelopesAsTheLibraryWritesThem) {
    const std::string list = api::jsonOKString(std::vector<std::string>{"COM3", "a\xFF"}, std::nullopt);
    Envelope env = ParseEnvelope(list);
    ASSERT_TRUE(env.ok) << list;
    EXPECT_EQ(std::get<std::vector<std::string>>(env.data), (std::vector<std::string>{"COM3", "a\xEF\xBF\xBD"}));
    env = ParseEnvelope(api::jsonOKString(int64_t{-90}, std::string("deg")));
    EXPECT_TRUE(env.ok);
    EXPECT_EQ(std::get<int64_t>(env.data), -90);
    EXPECT_EQ(env.unit, "deg");
    env = ParseEnvelope(R"({"ok":false,"data":null,"unit":null,"error":"0x06020000 \u003c"})");
    EXPECT_FALSE(env.ok);
    EXPECT_EQ(env.error, "0x06020000 <");
}

TEST(ToolJsonReader, ATextThatIsNoEnvelopeSaysSo) {
    for (const std::string text : {"", "{", "{\"ok\":maybe}", "{\"ok\":true,\"extra\":1}", "{\"ok\":true}x",
                                   "{\"ok\":true,\"data\":[\"a\",1]}", "{\"ok\":false,\"error\":\"\xFF\"}"}) {
        const Envelope env = ParseEnvelope(text);
        EXPECT_FALSE(env.ok) << text;
        EXPECT_EQ(env.error, "unreadable result from the library: " + text) << text;
    }
    // A failure without a text is still a failure with one.
    EXPECT_EQ(ParseEnvelope(R"({"ok":false,"data":null,"unit":null,"error":null})").error, "unknown error");
}

}  // namespace
}  // namespace tarvel::tool::json

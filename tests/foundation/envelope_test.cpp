/*
 * Checks the JSON text that carries results and failures to callers. jsonOKString and
 * jsonResponseString build the envelope, AppendJsonString quotes and escapes text, and jsonError
 * both returns a failure envelope and records its message in the store behind errorManager(). The
 * expected strings are compared whole, so key order and spacing are part of the contract.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "api/envelope.h"
#include "api/error_store.h"

namespace tarvel::api {
namespace {

// All four keys appear in every row, with null for what is absent. An empty list also becomes
// null, not [], so a reader of a list must accept both. Integers keep every digit, even INT64_MIN.
TEST(Envelope, Shapes) {
    struct Row {
        std::string got;
        const char* want;
    } rows[] = {
        {jsonOKString(std::monostate{}, std::nullopt), R"({"ok":true,"data":null,"unit":null,"error":null})"},
        {jsonOKString(int64_t{-90}, std::string("deg")), R"({"ok":true,"data":-90,"unit":"deg","error":null})"},
        {jsonOKString(int64_t{4294967295}, std::nullopt), R"({"ok":true,"data":4294967295,"unit":null,"error":null})"},
        {jsonOKString(INT64_MIN, std::nullopt), R"({"ok":true,"data":-9223372036854775808,"unit":null,"error":null})"},
        {jsonOKString(std::string("abc"), std::nullopt), R"({"ok":true,"data":"abc","unit":null,"error":null})"},
        {jsonOKString(std::vector<std::string>{"COM1", "COM3"}, std::nullopt),
         R"({"ok":true,"data":["COM1","COM3"],"unit":null,"error":null})"},
        {jsonOKString(std::vector<std::string>{}, std::nullopt), R"({"ok":true,"data":null,"unit":null,"error":null})"},
        {jsonResponseString(false, std::monostate{}, std::nullopt, std::string("no session, create port first")),
         R"({"ok":false,"data":null,"unit":null,"error":"no session, create port first"})"},
    };
    for (const Row& row : rows) EXPECT_EQ(row.got, row.want);
}

// AppendJsonString adds the surrounding quotes itself and appends to out, so out has to start
// empty here.
std::string Quoted(std::string_view in) {
    std::string out;
    AppendJsonString(out, in);
    return out;
}

TEST(Envelope, StringEscaping) {
    using namespace std::string_literals;
    // in is a std::string because one row contains a NUL; the s suffix on that literal keeps both
    // of its bytes, where a plain C string would end at once. After an invalid byte, decoding
    // resumes at the very next one, so the x following a broken sequence survives.
    struct Row {
        std::string in;
        std::string want;
    } rows[] = {
        {"plain", R"("plain")"},
        {"\"\\", R"("\"\\")"},
        {"\b\f\n\r\t", R"("\b\f\n\r\t")"},
        {"\x01\x1f", R"("\u0001\u001f")"},
        {"\0x"s, R"("\u0000x")"},
        {"<a&b>", R"("\u003ca\u0026b\u003e")"},
        {"\x7f", "\"\x7f\""},
        {"\xe2\x80\xa8\xe2\x80\xa9", R"("\u2028\u2029")"},
        {"\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80", "\"\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80\""},  // é € 😀 unchanged
        {"\xff", R"("\ufffd")"},
        {"a\xc3", R"("a\ufffd")"},                              // cut sequence at the end
        {"\xe2\x82x", R"("\ufffd\ufffdx")"},                    // each byte of a broken sequence
        {"\xc0\xaf", R"("\ufffd\ufffd")"},                      // overlong
        {"\xed\xa0\x80", R"("\ufffd\ufffd\ufffd")"},            // surrogate
        {"\xf4\x90\x80\x80", R"("\ufffd\ufffd\ufffd\ufffd")"},  // above U+10FFFF
        {"\x80", R"("\ufffd")"},                                // lone continuation byte
    };
    for (const Row& row : rows) EXPECT_EQ(Quoted(row.in), row.want) << row.want;
}

// The envelope holds the escaped text while the store keeps the raw text. An empty Error is
// reported as "unknown error" in both places.
TEST(Envelope, FailureStoresTheSameTextItCarries) {
    char* out = jsonError(tarvel::Error::New("a <b> & \t \x01"));
    EXPECT_STREQ(out, R"({"ok":false,"data":null,"unit":null,"error":"a \u003cb\u003e \u0026 \t \u0001"})");
    EXPECT_EQ(errorManager().GetError(), "a <b> & \t \x01");
    // The caller owns the returned string and releases it with free; this has to happen before out
    // is reused.
    std::free(out);

    out = jsonError(tarvel::Error());
    EXPECT_STREQ(out, R"({"ok":false,"data":null,"unit":null,"error":"unknown error"})");
    EXPECT_EQ(errorManager().GetError(), "unknown error");
    std::free(out);
    // The store outlives this test, so the message is removed before another test can read it.
    errorManager().ClearError();
}

}  // namespace
}  // namespace tarvel::api

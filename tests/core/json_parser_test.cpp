/*
 * Exercises the JSON parser in two ways: parse_json turns a whole text into a value, and
 * JsonParser lets the caller pull an object apart step by step. Error tests compare the full
 * message, including line and column, so wording and position are both part of the contract. The
 * nesting tests check the limit from both sides and with a text far deeper than it.
 */
#include "core/json_parser.h"

#include <gtest/gtest.h>

#include "support/result_matchers.h"

namespace quillmar::core {
namespace {

using testing::IsError;

TEST(JsonParser, ParsesValuesWithTheirNumberKinds)
{
    const auto value = parse_json(R"( {"u": 5, "i": -5, "f": 12.0, "e": 1e3, "big": 18446744073709551616,
        "s": "a\u00e9\ud83d\ude00\/", "n": null, "t": true, "l": [1, [2]]} )");
    ASSERT_TRUE(value.has_value()) << value.error().message;
    EXPECT_TRUE((*value)["u"].is_number_unsigned());
    EXPECT_TRUE((*value)["i"].is_number_integer());
    EXPECT_EQ((*value)["i"].get<std::int64_t>(), -5);
    EXPECT_TRUE((*value)["f"].is_number_float());
    EXPECT_TRUE((*value)["e"].is_number_float());
    EXPECT_TRUE((*value)["big"].is_number_float());
    EXPECT_EQ((*value)["s"].get<std::string>(), "a\xC3\xA9\xF0\x9F\x98\x80/");
    EXPECT_TRUE((*value)["n"].is_null());
    EXPECT_EQ((*value)["l"][1][0].get<int>(), 2);
}

TEST(JsonParser, RepeatedKeyKeepsTheLastValue)
{
    EXPECT_EQ((*parse_json(R"({"a":1,"a":2})"))["a"].get<int>(), 2);
}

TEST(JsonParser, ErrorsNameWhatAndWhere)
{
    struct Row {
        const char* text;
        const char* message;
    };
    // Lines and columns count from 1, and a column names the last byte the parser looked at;
    // column 0 means that nothing was read. In the second line of the `:` row, two blanks, the
    // three bytes of "a" and another blank fill columns 1 to 6, so the offending 1 is at column 7.
    // The lone surrogate is reported at its last hex digit, column 7.
    const Row rows[] = {
        { "", "EOF while parsing a value at line 1 column 0" },
        { "x", "expected value at line 1 column 1" },
        { "{}x", "trailing characters at line 1 column 3" },
        { "{\n  \"a\" 1}", "expected `:` at line 2 column 7" },
        { "[1,]", "trailing comma at line 1 column 4" },
        { "[1 2]", "expected `,` or `]` at line 1 column 4" },
        { "{\"a\":1 \"b\"}", "expected `,` or `}` at line 1 column 8" },
        { "{1:2}", "key must be a string at line 1 column 2" },
        { "\"abc", "EOF while parsing a string at line 1 column 4" },
        { "[1", "EOF while parsing a list at line 1 column 2" },
        { "{\"a\":1", "EOF while parsing an object at line 1 column 6" },
        { "nul", "EOF while parsing a value at line 1 column 3" },
        { "nulx", "expected ident at line 1 column 4" },
        { "01", "invalid number at line 1 column 2" },
        { "1.", "EOF while parsing a value at line 1 column 2" },
        { "-x", "invalid number at line 1 column 2" },
        { "1e999", "number out of range at line 1 column 5" },
        { "\"\\q\"", "invalid escape at line 1 column 3" },
        { "\"\\ud800\"", "lone leading surrogate in hex escape at line 1 column 7" },
        { "\"a\tb\"", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3" },
        { "\"\xFF\"", "invalid unicode code point at line 1 column 3" },
    };
    for (const Row& row : rows) {
        // Names the failing text in the output, since the rows share the same assertions.
        SCOPED_TRACE(row.text);
        const auto value = parse_json(row.text);
        ASSERT_THAT(value, IsError(ErrorCode::InvalidJson));
        EXPECT_EQ(value.error().message, row.message);
    }
}

TEST(JsonParser, NestingIsLimitedTo128Containers)
{
    const std::string ok = std::string(128, '[') + std::string(128, ']');
    EXPECT_TRUE(parse_json(ok).has_value());
    // One bracket more than the accepted text; the 129th opening bracket is what fails, hence
    // column 129.
    const std::string deep = std::string(129, '[') + std::string(129, ']');
    const auto value = parse_json(deep);
    ASSERT_THAT(value, IsError(ErrorCode::InvalidJson));
    EXPECT_EQ(value.error().message, "recursion limit exceeded at line 1 column 129");
    // A deep text must fail quickly, not overflow the stack.
    EXPECT_THAT(parse_json(std::string(1'000'000, '[')), IsError(ErrorCode::InvalidJson));
}

TEST(JsonParser, ACallerMayLowerTheNestingLimit)
{
    JsonParser three_deep("[[[]]]", 3);
    EXPECT_TRUE(three_deep.parse_value().has_value());
    // The same limit of 3 accepts three brackets above and stops at the fourth here.
    JsonParser four_deep("[[[[]]]]", 3);
    const auto value = four_deep.parse_value();
    ASSERT_THAT(value, IsError(ErrorCode::InvalidJson));
    EXPECT_EQ(value.error().message, "recursion limit exceeded at line 1 column 4");
}

TEST(JsonParser, PullInterfaceSeesMembersInTextOrder)
{
    JsonParser parser(R"( {"b": 1, "a": [true, null], "b": "x"} )");
    ASSERT_TRUE(parser.begin_object().has_value());
    std::vector<std::string> keys;
    while (true) {
        auto key = parser.next_key();
        ASSERT_TRUE(key.has_value()) << key.error().message;
        // There are two layers to test: the outer result holds a parse error, while an empty inner
        // optional marks the end of the object.
        if (!*key)
            break;
        keys.push_back(**key);
        // The value has to be consumed before the next key can be read; for "a" that means passing
        // over the whole array.
        ASSERT_TRUE(parser.skip_value().has_value());
    }
    // The repeated "b" shows up twice, unlike in parse_json, where the later value replaces the
    // earlier one.
    EXPECT_EQ(keys, (std::vector<std::string> { "b", "a", "b" }));
    EXPECT_TRUE(parser.finish().has_value());
}

} // namespace
} // namespace quillmar::core

/*
 * Checks the JSON text produced at three levels: single strings and floats, a JsonWriter driven
 * call by call, and to_json_text for a whole value. The writer appends to a string owned by the
 * caller and places commas, colons and line breaks itself, so the calls just name keys, values and
 * container ends. Expected texts are compared byte for byte, and finite floats are also parsed
 * back.
 */
#include "core/json_writer.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "core/json_parser.h"

namespace quillmar::core {
namespace {

TEST(JsonWriter, EscapesOnlyWhatTheRulesSay)
{
    struct Row {
        const char* name;
        std::string text;
        const char* expected;
    };
    // The control row passes an explicit length of 3, because a plain literal would end at its NUL
    // byte. The byte 0xFF can't occur in UTF-8 and becomes U+FFFD, written as EF BF BD.
    const Row rows[] = {
        { "quote and backslash", "a\"b\\c", R"("a\"b\\c")" },
        { "short escapes", "\b\t\n\f\r", R"("\b\t\n\f\r")" },
        { "other controls in lower-case hex", std::string("\x01\x1f\x00", 3), R"("\u0001\u001f\u0000")" },
        { "slash and DEL unescaped", "a/b\x7f", "\"a/b\x7f\"" },
        { "non-ASCII as UTF-8", "\xE4\xB8\xAD", "\"\xE4\xB8\xAD\"" },
        { "ill-formed UTF-8 replaced", "a\xFF", "\"a\xEF\xBF\xBD\"" },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::string out;
        append_json_string(out, row.text);
        EXPECT_EQ(out, row.expected);
    }
}

TEST(JsonWriter, FloatsAreShortestRoundTripWithPointZeroOnWholeValues)
{
    struct Row {
        double value;
        const char* expected;
    };
    // The rows sit on both sides of the switch to exponent form. 123e13 is 1.23e15 and is written
    // out in full, while 123e14 is 1.23e16 and gets an exponent. At the small end 0.00001 is still
    // written out and 0.000001 becomes 1e-6.
    const Row rows[] = {
        { 1.0, "1.0" },
        { 0.0, "0.0" },
        { -0.0, "-0.0" },
        { 0.5, "0.5" },
        { 0.1, "0.1" },
        { 1.0 / 3.0, "0.3333333333333333" },
        { 123456.0, "123456.0" },
        { 1e15, "1000000000000000.0" },
        { 1e16, "1e16" },
        { 123e13, "1230000000000000.0" },
        { 123e14, "1.23e16" },
        { 1.5e20, "1.5e20" },
        { 0.0001, "0.0001" },
        { 0.00001, "0.00001" },
        { 0.000001, "1e-6" },
        { 1.5e-7, "1.5e-7" },
        { -2.25, "-2.25" },
        { std::numeric_limits<double>::quiet_NaN(), "null" },
        { std::numeric_limits<double>::infinity(), "null" },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.expected);
        const std::string text = format_json_float(row.value);
        EXPECT_EQ(text, row.expected);
        // NaN and infinity are written as null, which can't be read back as a double. The
        // comparison treats -0.0 and 0.0 as equal, so the sign of zero is checked by the text
        // alone.
        if (std::isfinite(row.value)) {
            EXPECT_EQ(parse_json(text)->get<double>(), row.value);
        }
    }
}

TEST(JsonWriter, CompactAndIndentedContainers)
{
    std::string compact;
    JsonWriter writer(compact);
    writer.begin_object();
    writer.string_field("a", "x");
    writer.key("list");
    writer.begin_array();
    writer.integer(-1);
    writer.unsigned_integer(18446744073709551615u);
    writer.end_array();
    // An omitted field must leave no key and no stray comma behind; the next field writes its key
    // with null instead.
    writer.optional_string_field("gone", std::nullopt, WhenAbsent::Omit);
    writer.optional_string_field("none", std::nullopt, WhenAbsent::WriteNull);
    writer.key("empty");
    writer.begin_object();
    writer.end_object();
    writer.end_object();
    EXPECT_EQ(compact, R"({"a":"x","list":[-1,18446744073709551615],"none":null,"empty":{}})");

    std::string indented;
    JsonWriter pretty(indented, JsonWriter::Style::Indented);
    pretty.begin_object();
    pretty.string_field("a", "x");
    pretty.key("list");
    pretty.begin_array();
    pretty.boolean(true);
    pretty.end_array();
    pretty.key("empty");
    // An empty container stays closed up as [] even in the indented style, with no line break
    // inside.
    pretty.begin_array();
    pretty.end_array();
    pretty.end_object();
    EXPECT_EQ(indented, "{\n  \"a\": \"x\",\n  \"list\": [\n    true\n  ],\n  \"empty\": []\n}");
}

TEST(JsonWriter, WritesParsedValuesInKeyOrderWithoutRecursion)
{
    // The input has "b" first, but the parsed object keeps its members sorted by key, so "a" is
    // written first.
    EXPECT_EQ(to_json_text(*parse_json(R"({"b":1.0,"a":[null,false,"t"],"c":-3})")),
        R"({"a":[null,false,"t"],"b":1.0,"c":-3})");

    // Built by wrapping rather than by parsing, as the parser refuses such depth. The first array
    // plus 100000 wrappers make 100001 arrays of two brackets, thus 200002 characters.
    Json deep = Json::array();
    for (int i = 0; i < 100000; ++i)
        deep = Json::array({ std::move(deep) });
    const std::string text = to_json_text(deep);
    EXPECT_EQ(text.size(), 2u * 100001u);
    // nlohmann's own destructor of a value this deep is iterative, so dropping it is safe as well.
}

} // namespace
} // namespace quillmar::core

/*
 * Checks the readers that turn a parsed Json value into C++ types, with exact error texts. Scalar
 * readers do no conversion between kinds, so "12" in quotes or 12.0 is refused as an i64. Records
 * are read through a table of fields, either by name from an object or by position from an array.
 * Every text goes through parse first, so the readers see the number kinds the parser chose.
 */
#include "core/json_read.h"

#include <array>

#include <gtest/gtest.h>

#include "core/json_parser.h"
#include "support/result_matchers.h"

namespace quillmar::core {
namespace {

using testing::IsError;

// Takes well-formed text only: the result is unwrapped without looking at the error.
Json parse(std::string_view text)
{
    return parse_json(text).value();
}

// Maps success to a fixed text, so that tables can compare successes and failures alike as
// strings, whatever type the reader returns.
std::string error_of(const auto& result)
{
    return result.has_value() ? std::string("(no error)") : result.error().message;
}

TEST(JsonRead, ScalarReadersAreStrict)
{
    struct Row {
        const char* text;
        const char* i64_error; // empty when it reads
        const char* string_error;
    };
    // The message separates a wrong kind from a wrong range. 9223372036854775808 is 2^63, one
    // above the largest i64: it is an integer, so the i64 reader says "invalid value", while the
    // string reader says "invalid type".
    const Row rows[] = {
        { "-5", "", "invalid type: integer `-5`, expected a string" },
        { "12.0", "invalid type: floating point `12.0`, expected i64",
            "invalid type: floating point `12.0`, expected a string" },
        { "1e3", "invalid type: floating point `1000.0`, expected i64",
            "invalid type: floating point `1000.0`, expected a string" },
        { "\"12\"", "invalid type: string \"12\", expected i64", "" },
        { "null", "invalid type: null, expected i64", "invalid type: null, expected a string" },
        { "true", "invalid type: boolean `true`, expected i64", "invalid type: boolean `true`, expected a string" },
        { "[]", "invalid type: sequence, expected i64", "invalid type: sequence, expected a string" },
        { "{}", "invalid type: map, expected i64", "invalid type: map, expected a string" },
        { "9223372036854775808", "invalid value: integer `9223372036854775808`, expected i64",
            "invalid type: integer `9223372036854775808`, expected a string" },
        // Floats are written out in full, never with an exponent.
        { "18446744073709551616", "invalid type: floating point `18446744073709552000.0`, expected i64",
            "invalid type: floating point `18446744073709552000.0`, expected a string" },
        { "-2.5e-5", "invalid type: floating point `-0.000025`, expected i64",
            "invalid type: floating point `-0.000025`, expected a string" },
        { "1.25e2", "invalid type: floating point `125.0`, expected i64",
            "invalid type: floating point `125.0`, expected a string" },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        const Json value = parse(row.text);
        // An empty cell stands for success and is swapped for the text error_of gives in that
        // case.
        EXPECT_EQ(std::string(row.i64_error).empty() ? "(no error)" : row.i64_error, error_of(read_json_i64(value)));
        EXPECT_EQ(
            std::string(row.string_error).empty() ? "(no error)" : row.string_error, error_of(read_json_string(value)));
    }
    EXPECT_EQ(*read_json_i64(parse("-9223372036854775808")), INT64_MIN);
    EXPECT_EQ(*read_json_f64(parse("3")), 3.0);
    // 4294967296 is 2^32, one past the largest u32.
    EXPECT_EQ(error_of(read_json_u32(parse("4294967296"))), "invalid value: integer `4294967296`, expected u32");
    EXPECT_EQ(*read_json_optional_string(parse("null")), std::nullopt);
    EXPECT_EQ(error_of(read_json_i64_list(parse("[1,\"2\"]"))), "invalid type: string \"2\", expected i64");
}

// The member initialisers supply the value of a field that may be left out: without "flag" in the
// input, flag stays false.
struct Pair {
    std::string name;
    std::int64_t count { 0 };
    bool flag { false };
};

// The order of the entries matters, because array input is matched by position: ["x",-7,true]
// fills name, count and flag in turn. The boolean says whether a field must be present, and the
// last entry is the reader for that member.
const std::array<JsonField<Pair>, 3> pair_fields { {
    { "name", true, read_json_member<&Pair::name> },
    { "count", true, read_json_member<&Pair::count> },
    { "flag", false, read_json_member<&Pair::flag> },
} };

constexpr JsonRecordShape pair_shape { "Pair", 2 };

TEST(JsonRead, RecordsFromObjectsAndArrays)
{
    struct Row {
        const char* text;
        const char* error; // empty when it reads
    };
    // Unknown members are skipped, and names are case-sensitive, so "Name" is ignored rather than
    // read as a bad name. With both members wrong, the error is about "count", which sorts before
    // "name". A field that may be absent still may not be null.
    const Row rows[] = {
        { R"({"name":"a","count":1})", "" },
        { R"({"name":"a","count":1,"Name":5,"other":[1]})", "" },
        { R"({"count":1})", "missing field `name`" },
        { R"({})", "missing field `name`" },
        { R"({"name":"a","count":"1"})", "invalid type: string \"1\", expected i64" },
        { R"({"name":1,"count":"1"})", "invalid type: string \"1\", expected i64" }, // members in key order
        { R"({"name":"a","count":1,"flag":null})", "invalid type: null, expected a boolean" },
        { R"(["a",1])", "" },
        { R"(["a",1,true])", "" },
        { R"(["a"])", "invalid length 1, expected struct Pair with 3 elements" },
        { R"(["a",1,true,4])", "invalid length 4, expected fewer elements in array" },
        { R"(5)", "invalid type: integer `5`, expected struct Pair" },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        const auto pair = read_json_record<Pair>(parse(row.text), pair_shape, pair_fields);
        EXPECT_EQ(std::string(row.error).empty() ? "(no error)" : row.error, error_of(pair));
    }
    // Reads by position and then checks the contents, which the table above does not do.
    const auto read = read_json_record<Pair>(parse(R"(["x",-7,true])"), pair_shape, pair_fields);
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->name, "x");
    EXPECT_EQ(read->count, -7);
    EXPECT_TRUE(read->flag);
    // The same object is accepted by read_json_record above; the array-only reader has to refuse
    // it.
    EXPECT_THAT(read_json_record_array<Pair>(parse(R"({"name":"a","count":1})"), pair_shape, pair_fields),
        IsError(ErrorCode::InvalidJson));
}

} // namespace
} // namespace quillmar::core

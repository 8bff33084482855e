// Strict typed reading of parsed JSON values, and the reader's error texts.
#include "core/json_read.h"

#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "core/json_writer.h"

namespace quillmar::core {

// A number as error texts show it: the shortest digits that read back as the same value, written out in full without
// an exponent, and ".0" when no decimal point results ("12.0", "18446744073709552000.0", "0.0001").
static std::string format_float_for_message(double number)
{
    // NaN is the one value that differs from itself. These three have no digits to lay out, so
    // they leave before the conversion.
    if (!std::isfinite(number))
        return number != number ? "NaN" : (number < 0 ? "-inf" : "inf");
    const ShortestDecimal decimal = shortest_decimal(number);
    const int length = static_cast<int>(decimal.digits.size());
    std::string out = decimal.negative ? "-" : "";
    // The point counts digits from the left of the digit string, and zero or less means leading
    // zeros: digits 1 with point -3 give "0." then "000" then "1", which is 0.0001.
    if (decimal.point <= 0) {
        out += "0.";
        out.append(static_cast<std::size_t>(-decimal.point), '0');
        out += decimal.digits;
    } else if (decimal.point >= length) {
        // The point lies at or behind the last digit, so zeros fill the gap: digits 12 with point
        // 2 need none and give 12.0, with point 4 they give 1200.0.
        out += decimal.digits;
        out.append(static_cast<std::size_t>(decimal.point - length), '0');
        out += ".0";
    } else {
        // The point falls inside the digits: 15 with point 1 gives 1.5.
        out += decimal.digits.substr(0, static_cast<std::size_t>(decimal.point));
        out.push_back('.');
        out += decimal.digits.substr(static_cast<std::size_t>(decimal.point));
    }
    return out;
}

// Scalars are shown with their value, arrays and objects by kind alone, so the size of a container
// does not swell the message. Signed and unsigned integers read the same, since the difference is
// one of storage.
std::string describe_json_value(const Json& value)
{
    switch (value.type()) {
    case Json::value_t::null:
    case Json::value_t::discarded:
        return "null";
    case Json::value_t::boolean:
        return fmt::format("boolean `{}`", value.get<bool>() ? "true" : "false");
    case Json::value_t::number_integer:
        return fmt::format("integer `{}`", value.get<std::int64_t>());
    case Json::value_t::number_unsigned:
        return fmt::format("integer `{}`", value.get<std::uint64_t>());
    case Json::value_t::number_float:
        return fmt::format("floating point `{}`", format_float_for_message(value.get<double>()));
    case Json::value_t::string: {
        std::string quoted;
        // get_ref gives a reference to the stored string and avoids a copy.
        append_json_string(quoted, value.get_ref<const std::string&>());
        return "string " + quoted;
    }
    case Json::value_t::array:
        return "sequence";
    case Json::value_t::object:
        return "map";
    case Json::value_t::binary:
        return "byte array";
    }
    return "value";
}

// For a value of the wrong JSON kind, such as a string where a number is wanted.
Error json_invalid_type(const Json& value, std::string_view expected)
{
    return Error { ErrorCode::InvalidJson,
        fmt::format("invalid type: {}, expected {}", describe_json_value(value), expected) };
}

// For a value of the right kind that cannot be accepted: 300 read as u8 gives "invalid value:
// integer `300`, expected u8".
Error json_invalid_value(const Json& value, std::string_view expected)
{
    return Error { ErrorCode::InvalidJson,
        fmt::format("invalid value: {}, expected {}", describe_json_value(value), expected) };
}

Error json_invalid_length(std::size_t length, std::string_view expected)
{
    return Error { ErrorCode::InvalidJson, fmt::format("invalid length {}, expected {}", length, expected) };
}

Error json_missing_field(std::string_view key)
{
    return Error { ErrorCode::InvalidJson, fmt::format("missing field `{}`", key) };
}

// A Json object holds each key once, so repeats have to be noticed while the keys are still being
// pulled from the text.
Error json_duplicate_field(std::string_view key)
{
    return Error { ErrorCode::InvalidJson, fmt::format("duplicate field `{}`", key) };
}

std::string json_struct_expectation(std::string_view name)
{
    return fmt::format("struct {}", name);
}

std::string json_struct_with_elements(std::string_view name, std::size_t count)
{
    return fmt::format("struct {} with {} elements", name, count);
}

// Nothing is converted: a number or boolean fails and is not turned into text.
Result<std::string> read_json_string(const Json& value)
{
    if (!value.is_string())
        return fail(json_invalid_type(value, "a string"));
    return value.get<std::string>();
}

// Null is a success holding an empty optional. Any other value that is not a string fails just as
// in read_json_string, so the message does not mention that null is allowed.
Result<std::optional<std::string>> read_json_optional_string(const Json& value)
{
    if (value.is_null())
        return std::optional<std::string> {};
    return read_json_string(value).map([](std::string text) { return std::optional<std::string>(std::move(text)); });
}

// Integers of every width share this: the value must be a JSON integer (never a float, even a whole one) and lie
// in [minimum, maximum]; an integer out of range is an invalid value naming the wanted type.
static Result<std::int64_t> read_integer_in(
    const Json& value, std::int64_t minimum, std::uint64_t maximum, std::string_view type_name)
{
    // Unsigned storage has to be tested first, because is_number_integer is also true for it and a
    // value above 2^63 - 1 would then be read as negative.
    if (value.is_number_unsigned()) {
        const std::uint64_t number = value.get<std::uint64_t>();
        if (number > maximum)
            return fail(json_invalid_value(value, type_name));
        // The cast keeps the value as long as maximum is no more than the largest int64, which
        // holds for the i64, u32 and u8 readers.
        return static_cast<std::int64_t>(number);
    }
    if (value.is_number_integer()) {
        const std::int64_t number = value.get<std::int64_t>();
        // The parser stores non-negative integers as unsigned, but a Json built from a signed
        // integer can be non-negative here too, so the upper limit is checked again. Testing the
        // sign first keeps a negative number from turning into a huge unsigned one.
        if (number < minimum || (number >= 0 && static_cast<std::uint64_t>(number) > maximum))
            return fail(json_invalid_value(value, type_name));
        return number;
    }
    return fail(json_invalid_type(value, type_name));
}

Result<std::int64_t> read_json_i64(const Json& value)
{
    return read_integer_in(value, std::numeric_limits<std::int64_t>::min(),
        static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()), "i64");
}

// Does not go through read_integer_in, whose signed result could not carry the upper half of the
// range, from 2^63 on.
Result<std::uint64_t> read_json_u64(const Json& value)
{
    if (value.is_number_unsigned())
        return value.get<std::uint64_t>();
    if (value.is_number_integer()) {
        const std::int64_t number = value.get<std::int64_t>();
        if (number < 0)
            return fail(json_invalid_value(value, "u64"));
        return static_cast<std::uint64_t>(number);
    }
    return fail(json_invalid_type(value, "u64"));
}

Result<std::uint32_t> read_json_u32(const Json& value)
{
    // The range check has already run when map applies the cast, so no bits are lost; an error
    // passes through map untouched.
    return read_integer_in(value, 0, std::numeric_limits<std::uint32_t>::max(), "u32").map([](std::int64_t n) {
        return static_cast<std::uint32_t>(n);
    });
}

Result<std::uint8_t> read_json_u8(const Json& value)
{
    return read_integer_in(value, 0, std::numeric_limits<std::uint8_t>::max(), "u8").map([](std::int64_t n) {
        return static_cast<std::uint8_t>(n);
    });
}

// Integers are accepted too and converted; beyond 2^53 the nearest double may differ from the
// integer.
Result<double> read_json_f64(const Json& value)
{
    if (!value.is_number())
        return fail(json_invalid_type(value, "f64"));
    return value.get<double>();
}

// Only true and false count: 0, 1 and the string "true" are refused.
Result<bool> read_json_bool(const Json& value)
{
    if (!value.is_boolean())
        return fail(json_invalid_type(value, "a boolean"));
    return value.get<bool>();
}

// The first bad element ends the read and its own error is returned, without its index; numbers
// gathered so far are dropped. An empty array gives an empty list.
Result<std::vector<std::int64_t>> read_json_i64_list(const Json& value)
{
    if (!value.is_array())
        return fail(json_invalid_type(value, "a sequence"));
    std::vector<std::int64_t> numbers;
    numbers.reserve(value.size());
    for (const Json& element : value) {
        const std::int64_t number = TRY(read_json_i64(element));
        numbers.push_back(number);
    }
    return numbers;
}

// Works as the integer list does, so a null element fails the whole list and is not skipped.
Result<std::vector<std::string>> read_json_string_list(const Json& value)
{
    if (!value.is_array())
        return fail(json_invalid_type(value, "a sequence"));
    std::vector<std::string> texts;
    texts.reserve(value.size());
    for (const Json& element : value) {
        std::string text = TRY(read_json_string(element));
        texts.push_back(std::move(text));
    }
    return texts;
}

} // namespace quillmar::core

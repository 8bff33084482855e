// Strict typed reading of parsed JSON values into records, and the one place for the reader's error texts.
// A record is read from an object (keys matched exactly, unknown keys skipped, members met in ascending key
// order) or from an array of its field values in field order.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "core/json.h"
#include "core/result.h"

namespace quillmar::core {

/// How an unexpected value is named in errors: "null", "boolean `true`", "integer `5`", "floating point `12.0`",
/// "string \"12\"", "sequence", "map".
[[nodiscard]] std::string describe_json_value(const Json& value);

/// The error texts of the strict reader (code Json).
[[nodiscard]] Error json_invalid_type(const Json& value, std::string_view expected);
[[nodiscard]] Error json_invalid_value(const Json& value, std::string_view expected);
[[nodiscard]] Error json_invalid_length(std::size_t length, std::string_view expected);
[[nodiscard]] Error json_missing_field(std::string_view key);
[[nodiscard]] Error json_duplicate_field(std::string_view key);

/// Scalar readers. Integers must be JSON integers in range (12.0, 1e3 and "12" fail); a float takes any number.
[[nodiscard]] Result<std::string> read_json_string(const Json& value);
[[nodiscard]] Result<std::optional<std::string>> read_json_optional_string(const Json& value);
[[nodiscard]] Result<std::int64_t> read_json_i64(const Json& value);
[[nodiscard]] Result<std::uint64_t> read_json_u64(const Json& value);
[[nodiscard]] Result<std::uint32_t> read_json_u32(const Json& value);
[[nodiscard]] Result<std::uint8_t> read_json_u8(const Json& value);
[[nodiscard]] Result<double> read_json_f64(const Json& value);
[[nodiscard]] Result<bool> read_json_bool(const Json& value);
[[nodiscard]] Result<std::vector<std::int64_t>> read_json_i64_list(const Json& value);
[[nodiscard]] Result<std::vector<std::string>> read_json_string_list(const Json& value);

/// The reader for a field type: std::string, std::optional<std::string>, std::int64_t, std::uint64_t,
/// std::uint32_t, std::uint8_t, double, bool, std::vector<std::int64_t>, std::vector<std::string>.
template <typename T> [[nodiscard]] Result<T> read_json_as(const Json& value)
{
    if constexpr (std::is_same_v<T, std::string>)
        return read_json_string(value);
    else if constexpr (std::is_same_v<T, std::optional<std::string>>)
        return read_json_optional_string(value);
    else if constexpr (std::is_same_v<T, std::int64_t>)
        return read_json_i64(value);
    else if constexpr (std::is_same_v<T, std::uint64_t>)
        return read_json_u64(value);
    else if constexpr (std::is_same_v<T, std::uint32_t>)
        return read_json_u32(value);
    else if constexpr (std::is_same_v<T, std::uint8_t>)
        return read_json_u8(value);
    else if constexpr (std::is_same_v<T, double>)
        return read_json_f64(value);
    else if constexpr (std::is_same_v<T, bool>)
        return read_json_bool(value);
    else if constexpr (std::is_same_v<T, std::vector<std::int64_t>>)
        return read_json_i64_list(value);
    else if constexpr (std::is_same_v<T, std::vector<std::string>>)
        return read_json_string_list(value);
    else
        static_assert(sizeof(T) == 0, "no JSON reader for this field type");
}

template <typename> struct MemberPointerTraits;

template <typename Class, typename Type> struct MemberPointerTraits<Type Class::*> {
    using Record = Class;
    using Field = Type;
};

/// Reads a value into the data member Member by the member's type: `{ "id", true, read_json_member<&X::id> }`.
template <auto Member>
[[nodiscard]] Result<void> read_json_member(
    typename MemberPointerTraits<decltype(Member)>::Record& record, const Json& value)
{
    using Field = typename MemberPointerTraits<decltype(Member)>::Field;
    record.*Member = TRY(read_json_as<Field>(value));
    return {};
}

/// One field of a record: its key, whether an object must hold it, and how its value is stored.
template <typename Record> struct JsonField {
    std::string_view key;
    bool required;
    Result<void> (*read)(Record&, const Json&);
};

/// The shape of a record: its name ("ScanTask") and how many array elements are needed at least (the required
/// fields before the first defaulted one); the array form holds at most one element per field.
struct JsonRecordShape {
    std::string_view name;
    std::size_t min_array_length;
};

/// "struct " + name, as type errors name a record.
[[nodiscard]] std::string json_struct_expectation(std::string_view name);

/// "struct " + name + " with N elements", as length errors of the array form name a record.
[[nodiscard]] std::string json_struct_with_elements(std::string_view name, std::size_t count);

/// Reads a record from an object or an array by its field table. Object: members in key order, the first failing
/// member ends the read, then the first missing required field in table order. Array: elements in field order; too
/// few fail "invalid length N, expected struct X with F elements", too many "... expected fewer elements in array".
/// Anything else fails "invalid type: ..., expected struct X". Fields not met keep the record's initial value.
template <typename Record>
[[nodiscard]] Result<Record> read_json_record(
    const Json& value, const JsonRecordShape& shape, std::span<const JsonField<Record>> fields, Record record = {})
{
    if (value.is_object()) {
        std::vector<bool> seen(fields.size(), false);
        for (auto member = value.begin(); member != value.end(); ++member) {
            for (std::size_t i = 0; i < fields.size(); ++i) {
                if (fields[i].key != member.key())
                    continue;
                TRY_VOID(fields[i].read(record, member.value()));
                seen[i] = true;
                break;
            }
        }
        for (std::size_t i = 0; i < fields.size(); ++i)
            if (fields[i].required && !seen[i])
                return fail(json_missing_field(fields[i].key));
        return record;
    }
    if (value.is_array()) {
        const std::size_t length = value.size();
        const std::string expected = json_struct_with_elements(shape.name, fields.size());
        if (length < shape.min_array_length)
            return fail(json_invalid_length(length, expected));
        if (length > fields.size())
            return fail(json_invalid_length(length, "fewer elements in array"));
        for (std::size_t i = 0; i < length; ++i)
            TRY_VOID(fields[i].read(record, value[i]));
        return record;
    }
    return fail(json_invalid_type(value, json_struct_expectation(shape.name)));
}

/// The array form alone: any other value fails "invalid type: ..., expected a sequence".
template <typename Record>
[[nodiscard]] Result<Record> read_json_record_array(
    const Json& value, const JsonRecordShape& shape, std::span<const JsonField<Record>> fields, Record record = {})
{
    if (!value.is_array())
        return fail(json_invalid_type(value, "a sequence"));
    return read_json_record<Record>(value, shape, fields, std::move(record));
}

} // namespace quillmar::core

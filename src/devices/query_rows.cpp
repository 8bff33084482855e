// The strict row reader: a pull parse of the answer, so that a key given twice is seen.
#include "devices/query_rows.h"

#include <array>
#include <set>
#include <span>
#include <variant>

#include "core/json_parser.h"

namespace quillmar::devices {

namespace {

// Turns the JSON text of a query answer into typed rows by means of tables that pair each key with
// a member pointer. read_rows tells an array from a single object and calls read_row for each
// object; read_row looks every key up in the table and hands the value to store, which picks its
// type check by the type of the member. A failure at any level travels up as false or nullopt, so
// rows read before the fault are dropped with it. A new column needs a member in the row struct
// and one table entry.
template <typename Row> struct RowField {
    std::string_view key;
    std::variant<std::optional<std::string> Row::*, std::optional<std::uint64_t> Row::*, std::optional<bool> Row::*>
        member;
};

constexpr std::array<RowField<PsVolume>, 5> volume_fields { {
    { "DriveLetter", &PsVolume::drive_letter },
    { "FileSystemLabel", &PsVolume::file_system_label },
    { "FileSystem", &PsVolume::file_system },
    { "Size", &PsVolume::size },
    { "DriveType", &PsVolume::drive_type },
} };

constexpr std::array<RowField<PsDisk>, 4> disk_fields { {
    { "DeviceID", &PsDisk::device_id },
    { "FriendlyName", &PsDisk::friendly_name },
    { "Size", &PsDisk::size },
    { "BusType", &PsDisk::bus_type },
} };

constexpr std::array<RowField<PartInfo>, 5> partition_fields { {
    { "DriveLetter", &PartInfo::drive_letter },
    { "IsBoot", &PartInfo::is_boot },
    { "IsSystem", &PartInfo::is_system },
    { "DiskNumber", &PartInfo::disk_number },
    { "Type", &PartInfo::type },
} };

template <typename Row> bool store(Row& row, const RowField<Row>& field, const core::Json& value)
{
    if (value.is_null())
        return true;
    return std::visit(
        [&](auto member) {
            using Field = typename std::remove_reference_t<decltype(row.*member)>::value_type;
            if constexpr (std::is_same_v<Field, std::string>) {
                if (!value.is_string())
                    return false;
                row.*member = value.get<std::string>();
            } else if constexpr (std::is_same_v<Field, bool>) {
                if (!value.is_boolean())
                    return false;
                row.*member = value.get<bool>();
            } else {
                // The branch for std::uint64_t members: 500 is stored, while -1, 2.5 or "500" in
                // quotes fails the row.
                if (!value.is_number_unsigned())
                    return false;
                row.*member = value.get<std::uint64_t>();
            }
            return true;
        },
        field.member);
}

template <typename Row> std::optional<Row> read_row(core::JsonParser& parser, std::span<const RowField<Row>> fields)
{
    if (!parser.begin_object())
        return std::nullopt;
    Row row {};
    std::set<std::string> seen;
    for (;;) {
        auto key = parser.next_key();
        if (!key)
            return std::nullopt;
        // The outer optional is empty on a fault, the inner one at the end of the object, so {}
        // gives a row with all fields absent.
        if (!*key)
            return row;
        // Checked before the table lookup, so a key that no table knows also fails when given
        // twice.
        if (!seen.insert(**key).second)
            return std::nullopt;
        // Parsed before the lookup, so the value of an unknown key is consumed too and the parser
        // stands ready for the next key.
        auto value = parser.parse_value();
        if (!value)
            return std::nullopt;
        for (const auto& field : fields) {
            if (field.key != **key)
                continue;
            if (!store(row, field, *value))
                return std::nullopt;
            break;
        }
    }
}

template <typename Row> std::vector<Row> read_rows(std::string_view answer, std::span<const RowField<Row>> fields)
{
    const auto first = answer.find_first_not_of(" \t\r\n");
    answer.remove_prefix(first == std::string_view::npos ? answer.size() : first);
    // An answer of blanks alone has been cut to nothing; front() below needs at least one
    // character.
    if (answer.empty())
        return {};
    core::JsonParser parser(answer);
    std::vector<Row> rows;
    if (answer.front() == '[') {
        if (!parser.begin_array())
            return {};
        for (;;) {
            auto more = parser.has_next_element();
            if (!more)
                return {};
            if (!*more)
                break;
            auto row = read_row(parser, fields);
            if (!row)
                return {};
            rows.push_back(std::move(*row));
        }
    } else {
        auto row = read_row(parser, fields);
        if (!row)
            return {};
        rows.push_back(std::move(*row));
    }
    // Rows count only once the whole text is used up: {"Size":1} x gives no rows although its
    // object was read.
    if (!parser.finish())
        return {};
    return rows;
}

} // namespace

template <> std::vector<PsVolume> parse_ps_rows<PsVolume>(std::string_view answer)
{
    return read_rows<PsVolume>(answer, volume_fields);
}

template <> std::vector<PsDisk> parse_ps_rows<PsDisk>(std::string_view answer)
{
    return read_rows<PsDisk>(answer, disk_fields);
}

template <> std::vector<PartInfo> parse_ps_rows<PartInfo>(std::string_view answer)
{
    return read_rows<PartInfo>(answer, partition_fields);
}

} // namespace quillmar::devices

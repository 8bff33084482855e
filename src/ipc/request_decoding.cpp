// Request bodies read in two steps: the JSON text with its "op" tag while reading (errors carry the reader's
// position), then the kept members or elements matched to the variant's fields (errors without a position).
#include "ipc/request_decoding.h"

#include <array>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "core/json_parser.h"
#include "core/json_read.h"

namespace quillmar::ipc {

using core::Json;
using core::JsonField;
using core::read_json_member;
using core::Result;

namespace {

// The "op" names in the order of the IpcRequest alternatives.
constexpr std::array<std::string_view, std::variant_size_v<IpcRequest>> op_names { "ping", "status", "open_device",
    "export_ntfs_frn", "export_fat32", "export_exfat", "icat_to_file" };

// Repeats the names of op_names as one text for the refusal of an unknown tag, so a name added or
// changed there has to be changed here by hand as well.
constexpr std::string_view unknown_variant_tail
    = "expected one of `ping`, `status`, `open_device`, `export_ntfs_frn`, `export_fat32`, `export_exfat`, "
      "`icat_to_file`";

// The values are positions in op_names: read_op casts the index of the matching name straight to
// Op, so both lists must keep the same order. "open_device" is found at index 2, which is
// OpenDevice. A new operation also needs its case in deserialize_ipc_request.
enum class Op : std::size_t { Ping, Status, OpenDevice, ExportNtfsFrn, ExportFat32, ExportExfat, IcatToFile };

// What followed the tag: the other members of an object in text order (a name may repeat), or the further
// elements of an array.
using Members = std::vector<std::pair<std::string, Json>>;
using Elements = std::vector<Json>;

// What read_members and read_elements need to know of one variant. It only views its name and
// field table, which stay valid because callers pass string literals and the namespace-level
// tables below.
template <typename Record> struct VariantShape {
    std::string_view name; // as length errors of the array form name it: "IpcRequest::OpenDevice"
    // The order carries meaning: it assigns the elements of the array form to fields and decides
    // which missing field of an object is reported first.
    std::span<const JsonField<Record>> fields;
};

// Wraps the plain JSON number in SectorOffset. The number is read first, so a refused value leaves
// the request untouched.
Result<void> read_sector_offset(IcatToFileRequest& request, const Json& value)
{
    const std::uint64_t sectors = TRY(core::read_json_u64(value));
    request.offset = SectorOffset { sectors };
    return {};
}

// The field's optional flag covers only its absence. Once the member or element is there, it must
// read as an unsigned integer.
Result<void> read_valid_size(ExportExfatRequest& request, const Json& value)
{
    request.valid_size = TRY(core::read_json_u64(value));
    return {};
}

// In the array form ["open_device", "/dev/sdb", 42] gives path "/dev/sdb" and client_pid 42.
// Swapping two rows would change which arrays are accepted, while objects would still be read as
// before.
const std::array<JsonField<OpenDeviceRequest>, 2> open_device_fields { {
    { "path", true, read_json_member<&OpenDeviceRequest::path> },
    { "client_pid", true, read_json_member<&OpenDeviceRequest::client_pid> },
} };

const std::array<JsonField<ExportNtfsFrnRequest>, 3> export_ntfs_fields { {
    { "letter", true, read_json_member<&ExportNtfsFrnRequest::letter> },
    { "frn", true, read_json_member<&ExportNtfsFrnRequest::frn> },
    { "dest", true, read_json_member<&ExportNtfsFrnRequest::dest> },
} };

const std::array<JsonField<ExportFat32Request>, 4> export_fat32_fields { {
    { "letter", true, read_json_member<&ExportFat32Request::letter> },
    { "cluster", true, read_json_member<&ExportFat32Request::cluster> },
    { "size", true, read_json_member<&ExportFat32Request::size> },
    { "dest", true, read_json_member<&ExportFat32Request::dest> },
} };

// "filename" is optional but stands before the required "dest", so an array must still hold a
// place for it, with null for no name. Only "valid_size" at the end can be dropped, which makes 7
// elements after the tag enough.
const std::array<JsonField<ExportExfatRequest>, 8> export_exfat_fields { {
    { "letter", true, read_json_member<&ExportExfatRequest::letter> },
    { "cluster", true, read_json_member<&ExportExfatRequest::cluster> },
    { "offset", true, read_json_member<&ExportExfatRequest::offset> },
    { "size", true, read_json_member<&ExportExfatRequest::size> },
    { "no_fat_chain", true, read_json_member<&ExportExfatRequest::no_fat_chain> },
    { "filename", false, read_json_member<&ExportExfatRequest::filename> },
    { "dest", true, read_json_member<&ExportExfatRequest::dest> },
    { "valid_size", false, read_valid_size },
} };

// Both optional fields come last, so an array may carry 5, 6 or 7 elements after the tag. With 6,
// the last one is "recover" and "max_bytes" keeps its default.
const std::array<JsonField<IcatToFileRequest>, 7> icat_fields { {
    { "fs", true, read_json_member<&IcatToFileRequest::fs> },
    { "device", true, read_json_member<&IcatToFileRequest::device> },
    { "inode", true, read_json_member<&IcatToFileRequest::inode> },
    { "offset", true, read_sector_offset },
    { "dest", true, read_json_member<&IcatToFileRequest::dest> },
    { "recover", false, read_json_member<&IcatToFileRequest::recover> },
    { "max_bytes", false, read_json_member<&IcatToFileRequest::max_bytes> },
} };

// The tag's value, read where it stands. Like the reader, a container is refused before it is read (the position
// is where it begins) and a scalar after it was read.
Result<Op> read_op(core::JsonParser& parser)
{
    const char start = TRY(parser.peek_value_start());
    if (start == '[' || start == '{') {
        // An empty value of the right kind is enough for the error text to name the type; the
        // container's own content is never parsed.
        const Json kind = start == '[' ? Json::array() : Json::object();
        return core::fail(parser.error_here(core::json_invalid_type(kind, "variant identifier").message));
    }
    const Json value = TRY(parser.parse_value());
    if (!value.is_string())
        return core::fail(parser.error_here(core::json_invalid_type(value, "variant identifier").message));
    const auto& name = value.get_ref<const std::string&>();
    // The match is exact, including case: "Ping" is an unknown variant.
    for (std::size_t i = 0; i < op_names.size(); ++i)
        if (op_names[i] == name)
            return static_cast<Op>(i);
    return core::fail(parser.error_here(fmt::format("unknown variant `{}`, {}", name, unknown_variant_tail)));
}

// A body after its first step, with the tag known and the fields still raw JSON. Only the list
// that is_array points to is filled; the other stays empty.
struct TaggedBody {
    Op op;
    bool is_array { false };
    Members members;
    Elements elements;
};

// The tag may stand behind the fields it governs, so values are parsed and kept without knowing
// what they should be. Any syntax or tag error in the text is therefore reported before a wrong or
// missing field.
Result<TaggedBody> read_object(core::JsonParser& parser)
{
    TRY_VOID(parser.begin_object());
    std::optional<Op> op;
    Members members;
    while (auto key = TRY(parser.next_key())) {
        if (*key != "op") {
            Json value = TRY(parser.parse_value());
            // Repeated names are kept here, because only the variant's field table tells a
            // duplicate field from an unknown member that may repeat freely.
            members.emplace_back(std::move(*key), std::move(value));
            continue;
        }
        // A repeated tag is refused where its name ends, before its colon.
        if (op)
            return core::fail(parser.error_at("duplicate field `op`", parser.position() - 1));
        op = TRY(read_op(parser));
    }
    // Can be decided only after the last member, since "op" may be the last one.
    if (!op)
        return core::fail(parser.error_here("missing field `op`"));
    return TaggedBody { *op, false, std::move(members), {} };
}

// The tag must be the first element here, so the variant is known before any field is read. An
// empty array gets the same "missing field `op`" text as an object without the tag.
Result<TaggedBody> read_array(core::JsonParser& parser)
{
    TRY_VOID(parser.begin_array());
    if (!TRY(parser.has_next_element()))
        return core::fail(parser.error_here("missing field `op`"));
    const Op op = TRY(read_op(parser));
    Elements elements;
    while (TRY(parser.has_next_element())) {
        Json element = TRY(parser.parse_value());
        elements.push_back(std::move(element));
    }
    return TaggedBody { op, true, {}, std::move(elements) };
}

// Chooses the form by the first character of the value. finish() runs before the body is handed
// on, so an error it finds in the rest of the text wins over every error of the field matching.
Result<TaggedBody> read_tagged_body(std::string_view body)
{
    core::JsonParser parser(body, request_nesting_limit);
    const char start = TRY(parser.peek_value_start());
    if (start == '{' || start == '[') {
        TaggedBody tagged = TRY(start == '{' ? read_object(parser) : read_array(parser));
        TRY_VOID(parser.finish());
        return tagged;
    }
    const Json value = TRY(parser.parse_value());
    // Built before finish() so that its position is the one right behind the value. It is returned
    // only if finish() succeeds; otherwise the reader's own error goes out instead.
    core::Error refused
        = parser.error_here(core::json_invalid_type(value, "internally tagged enum IpcRequest").message);
    TRY_VOID(parser.finish());
    return core::fail(std::move(refused));
}

// Object form: members fill fields in text order; a field met twice is refused; then the first required field
// not met, in declaration order.
template <typename Record> Result<IpcRequest> read_members(const Members& members, const VariantShape<Record>& shape)
{
    // Value-initialised, so an optional field that is not given keeps its default.
    Record record {};
    std::vector<bool> given(shape.fields.size(), false);
    for (const auto& [name, value] : members) {
        for (std::size_t i = 0; i < shape.fields.size(); ++i) {
            if (shape.fields[i].key != name)
                continue;
            // Checked before the value is read: a second "path" holding a number is reported as a
            // duplicate, not as a wrong type.
            if (given[i])
                return core::fail(core::json_duplicate_field(name));
            TRY_VOID(shape.fields[i].read(record, value));
            given[i] = true;
            break;
        }
    }
    // {"op":"open_device"} lacks both fields and is refused for "path", the first in the table.
    for (std::size_t i = 0; i < shape.fields.size(); ++i)
        if (shape.fields[i].required && !given[i])
            return core::fail(core::json_missing_field(shape.fields[i].key));
    return IpcRequest { std::move(record) };
}

// Array form: the elements are the fields in declaration order; a field with a default may be left out only where
// the array ends before it.
template <typename Record> Result<IpcRequest> read_elements(const Elements& elements, const VariantShape<Record>& shape)
{
    Record record {};
    const std::size_t field_count = shape.fields.size();
    // Walks the fields rather than the elements, so that fields beyond the end of the array are
    // checked too.
    for (std::size_t i = 0; i < field_count; ++i) {
        if (i < elements.size()) {
            TRY_VOID(shape.fields[i].read(record, elements[i]));
            continue;
        }
        // The length reported is the index of the field that found no element. ["open_device",
        // "/dev/sdb"] fills index 0 and fails at index 1, giving length 1 against "struct variant
        // IpcRequest::OpenDevice with 2 elements".
        if (shape.fields[i].required)
            return core::fail(core::json_invalid_length(
                i, fmt::format("struct variant IpcRequest::{} with {} elements", shape.name, field_count)));
    }
    // Surplus elements are refused only after the fields were read, so a bad field value is
    // reported first. The tag is not counted: ["open_device", "/dev/sdb", 42, 0] has length 3
    // against 2.
    if (elements.size() > field_count)
        return core::fail(
            core::json_invalid_length(elements.size(), fmt::format("{} elements in sequence", field_count)));
    return IpcRequest { std::move(record) };
}

// Callers name Record explicitly; it could not be deduced from a std::array argument, which then
// converts to the span.
template <typename Record>
Result<IpcRequest> read_struct_variant(
    const TaggedBody& tagged, std::string_view name, std::span<const JsonField<Record>> fields)
{
    const VariantShape<Record> shape { name, fields };
    return tagged.is_array ? read_elements(tagged.elements, shape) : read_members(tagged.members, shape);
}

// {"op":"ping","x":1} is accepted, while ["ping", 1] is refused with length 1: surplus members are
// ignored, surplus elements are not.
Result<IpcRequest> read_unit_variant(const TaggedBody& tagged, IpcRequest request)
{
    if (tagged.is_array && !tagged.elements.empty())
        return core::fail(core::json_invalid_length(tagged.elements.size(), "0 elements in sequence"));
    return request;
}

} // namespace

// Runs both steps: the whole text is read into a TaggedBody first, then the tag picks the record
// type and field table that give the kept values their meaning.
Result<IpcRequest> deserialize_ipc_request(std::string_view body)
{
    const TaggedBody tagged = TRY(read_tagged_body(body));
    switch (tagged.op) {
    case Op::Ping:
        return read_unit_variant(tagged, PingRequest {});
    case Op::Status:
        return read_unit_variant(tagged, StatusRequest {});
    case Op::OpenDevice:
        return read_struct_variant<OpenDeviceRequest>(tagged, "OpenDevice", open_device_fields);
    case Op::ExportNtfsFrn:
        return read_struct_variant<ExportNtfsFrnRequest>(tagged, "ExportNtfsFrn", export_ntfs_fields);
    case Op::ExportFat32:
        return read_struct_variant<ExportFat32Request>(tagged, "ExportFat32", export_fat32_fields);
    case Op::ExportExfat:
        return read_struct_variant<ExportExfatRequest>(tagged, "ExportExfat", export_exfat_fields);
    case Op::IcatToFile:
        return read_struct_variant<IcatToFileRequest>(tagged, "IcatToFile", icat_fields);
    }
    // read_op yields only values that have a case above; this return gives the function a result
    // for any other value.
    return core::fail(core::ErrorCode::InvalidJson, "unknown request");
}

} // namespace quillmar::ipc

// Writing and reading the messages of the service socket.
#include "ipc/messages.h"

#include <array>
#include <span>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "core/json_parser.h"
#include "core/json_read.h"
#include "core/json_writer.h"

namespace quillmar::ipc {

using core::Json;
using core::Result;

namespace {

struct RequestWriter {
    core::JsonWriter& out;

    void operator()(const PingRequest&) const { }
    void operator()(const StatusRequest&) const { }
    void operator()(const OpenDeviceRequest& request) const
    {
        out.string_field("path", request.path);
        out.unsigned_field("client_pid", request.client_pid);
    }
    void operator()(const ExportNtfsFrnRequest& request) const
    {
        out.string_field("letter", request.letter);
        out.unsigned_field("frn", request.frn);
        out.string_field("dest", request.dest);
    }
    void operator()(const ExportFat32Request& request) const
    {
        out.string_field("letter", request.letter);
        out.unsigned_field("cluster", request.cluster);
        out.unsigned_field("size", request.size);
        out.string_field("dest", request.dest);
    }
    void operator()(const ExportExfatRequest& request) const
    {
        out.string_field("letter", request.letter);
        out.unsigned_field("cluster", request.cluster);
        out.unsigned_field("offset", request.offset);
        out.unsigned_field("size", request.size);
        out.bool_field("no_fat_chain", request.no_fat_chain);
        out.optional_string_field("filename", request.filename, core::WhenAbsent::WriteNull);
        out.string_field("dest", request.dest);
    }
    void operator()(const IcatToFileRequest& request) const
    {
        out.string_field("fs", request.fs);
        out.string_field("device", request.device);
        out.string_field("inode", request.inode);
        out.unsigned_field("offset", request.offset.sectors);
        out.string_field("dest", request.dest);
        out.bool_field("recover", request.recover);
        out.unsigned_field("max_bytes", request.max_bytes);
    }
};

// The members of the request object in text order; a key may appear more than once here, and only the
// fields of the chosen variant decide whether that is an error.
using Members = std::vector<std::pair<std::string, Json>>;

} // namespace

std::string_view request_op(const IpcRequest& request)
{
    static constexpr std::array<std::string_view, std::variant_size_v<IpcRequest>> ops { "ping", "status",
        "open_device", "export_ntfs_frn", "export_fat32", "export_exfat", "icat_to_file" };
    return ops[request.index()];
}

std::string serialize_ipc_request(const IpcRequest& request)
{
    std::string text;
    core::JsonWriter out(text);
    out.begin_object();
    out.string_field("op", request_op(request));
    std::visit(RequestWriter { out }, request);
    out.end_object();
    return text;
}

static Result<Members> read_members(std::string_view body)
{
    core::JsonParser parser(body);
    const char start = TRY(parser.peek_value_start());
    if (start != '{') {
        const Json value = TRY(parser.parse_value());
        TRY_VOID(parser.finish());
        return core::fail(core::json_invalid_type(value, "internally tagged enum IpcRequest"));
    }
    Members members;
    TRY_VOID(parser.begin_object());
    while (auto key = TRY(parser.next_key())) {
        Json value = TRY(parser.parse_value());
        members.emplace_back(std::move(*key), std::move(value));
    }
    TRY_VOID(parser.finish());
    return members;
}

// The one member with this key: none when absent, an error when repeated.
static Result<const Json*> find_member(const Members& members, std::string_view key)
{
    const Json* found = nullptr;
    for (const auto& [name, value] : members) {
        if (name != key)
            continue;
        if (found != nullptr)
            return core::fail(core::json_duplicate_field(key));
        found = &value;
    }
    return found;
}

template <typename Record>
static Result<IpcRequest> read_variant(const Members& members, std::span<const core::JsonField<Record>> fields)
{
    Record record {};
    for (const auto& field : fields) {
        const Json* value = TRY(find_member(members, field.key));
        if (value == nullptr) {
            if (field.required)
                return core::fail(core::json_missing_field(field.key));
            continue;
        }
        TRY_VOID(field.read(record, *value));
    }
    return IpcRequest { std::move(record) };
}

static Result<void> read_sector_offset(IcatToFileRequest& request, const Json& value)
{
    const std::uint64_t sectors = TRY(core::read_json_u64(value));
    request.offset = SectorOffset { sectors };
    return {};
}

using core::read_json_member;

static const std::array<core::JsonField<OpenDeviceRequest>, 2> open_device_fields { {
    { "path", true, read_json_member<&OpenDeviceRequest::path> },
    { "client_pid", true, read_json_member<&OpenDeviceRequest::client_pid> },
} };

static const std::array<core::JsonField<ExportNtfsFrnRequest>, 3> export_ntfs_fields { {
    { "letter", true, read_json_member<&ExportNtfsFrnRequest::letter> },
    { "frn", true, read_json_member<&ExportNtfsFrnRequest::frn> },
    { "dest", true, read_json_member<&ExportNtfsFrnRequest::dest> },
} };

static const std::array<core::JsonField<ExportFat32Request>, 4> export_fat32_fields { {
    { "letter", true, read_json_member<&ExportFat32Request::letter> },
    { "cluster", true, read_json_member<&ExportFat32Request::cluster> },
    { "size", true, read_json_member<&ExportFat32Request::size> },
    { "dest", true, read_json_member<&ExportFat32Request::dest> },
} };

static const std::array<core::JsonField<ExportExfatRequest>, 7> export_exfat_fields { {
    { "letter", true, read_json_member<&ExportExfatRequest::letter> },
    { "cluster", true, read_json_member<&ExportExfatRequest::cluster> },
    { "offset", true, read_json_member<&ExportExfatRequest::offset> },
    { "size", true, read_json_member<&ExportExfatRequest::size> },
    { "no_fat_chain", true, read_json_member<&ExportExfatRequest::no_fat_chain> },
    { "filename", false, read_json_member<&ExportExfatRequest::filename> },
    { "dest", true, read_json_member<&ExportExfatRequest::dest> },
} };

static const std::array<core::JsonField<IcatToFileRequest>, 7> icat_fields { {
    { "fs", true, read_json_member<&IcatToFileRequest::fs> },
    { "device", true, read_json_member<&IcatToFileRequest::device> },
    { "inode", true, read_json_member<&IcatToFileRequest::inode> },
    { "offset", true, read_sector_offset },
    { "dest", true, read_json_member<&IcatToFileRequest::dest> },
    { "recover", false, read_json_member<&IcatToFileRequest::recover> },
    { "max_bytes", false, read_json_member<&IcatToFileRequest::max_bytes> },
} };

Result<IpcRequest> deserialize_ipc_request(std::string_view body)
{
    const Members members = TRY(read_members(body));
    const Json* op_value = TRY(find_member(members, "op"));
    if (op_value == nullptr)
        return core::fail(core::json_missing_field("op"));
    const std::string op = TRY(core::read_json_string(*op_value));
    if (op == "ping")
        return IpcRequest { PingRequest {} };
    if (op == "status")
        return IpcRequest { StatusRequest {} };
    if (op == "open_device")
        return read_variant<OpenDeviceRequest>(members, open_device_fields);
    if (op == "export_ntfs_frn")
        return read_variant<ExportNtfsFrnRequest>(members, export_ntfs_fields);
    if (op == "export_fat32")
        return read_variant<ExportFat32Request>(members, export_fat32_fields);
    if (op == "export_exfat")
        return read_variant<ExportExfatRequest>(members, export_exfat_fields);
    if (op == "icat_to_file")
        return read_variant<IcatToFileRequest>(members, icat_fields);
    return core::fail(core::ErrorCode::InvalidJson,
        fmt::format("unknown variant `{}`, expected one of `ping`, `status`, `open_device`, `export_ntfs_frn`, "
                    "`export_fat32`, `export_exfat`, `icat_to_file`",
            op));
}

std::string serialize_ipc_response(const IpcResponse& response)
{
    std::string text;
    core::JsonWriter out(text);
    out.begin_object();
    if (const auto* ok = std::get_if<IpcOk>(&response)) {
        out.string_field("status", "ok");
        out.key("data");
        out.value(ok->data);
    } else {
        const auto& err = std::get<IpcErr>(response);
        out.string_field("status", "err");
        out.string_field("code", err.code);
        out.string_field("message", err.message);
    }
    out.end_object();
    return text;
}

Result<IpcResponse> deserialize_ipc_response(std::string_view body)
{
    const Json value = TRY(core::parse_json(body));
    if (!value.is_object())
        return core::fail(core::json_invalid_type(value, "internally tagged enum IpcResponse"));
    const auto status = value.find("status");
    if (status == value.end())
        return core::fail(core::json_missing_field("status"));
    const std::string tag = TRY(core::read_json_string(*status));
    if (tag == "ok") {
        const auto data = value.find("data");
        if (data == value.end())
            return core::fail(core::json_missing_field("data"));
        return IpcResponse { IpcOk { *data } };
    }
    if (tag == "err") {
        const auto code = value.find("code");
        if (code == value.end())
            return core::fail(core::json_missing_field("code"));
        const auto message = value.find("message");
        if (message == value.end())
            return core::fail(core::json_missing_field("message"));
        std::string code_text = TRY(core::read_json_string(*code));
        std::string message_text = TRY(core::read_json_string(*message));
        return IpcResponse { IpcErr { std::move(code_text), std::move(message_text) } };
    }
    return core::fail(core::ErrorCode::InvalidJson, fmt::format("unknown variant `{}`, expected `ok` or `err`", tag));
}

Json service_status_data_json(const ServiceStatusData& status)
{
    Json data = Json::object();
    data["protocolVersion"] = status.protocol_version;
    data["serviceVersion"] = status.service_version;
    data["elevated"] = status.elevated;
    return data;
}

static const std::array<core::JsonField<ServiceStatusData>, 3> status_fields { {
    { "protocolVersion", true, read_json_member<&ServiceStatusData::protocol_version> },
    { "serviceVersion", true, read_json_member<&ServiceStatusData::service_version> },
    { "elevated", true, read_json_member<&ServiceStatusData::elevated> },
} };

static constexpr core::JsonRecordShape status_shape { "ServiceStatusData", 3 };

Result<ServiceStatusData> read_service_status_data(const Json& data)
{
    return core::read_json_record<ServiceStatusData>(data, status_shape, status_fields);
}

} // namespace quillmar::ipc

// Writing and reading the messages of the service socket (the service's request reader is request_decoding.h).
#include "ipc/messages.h"

#include <array>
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

// Converts requests, replies and the status record between their C++ types and JSON text. A
// request is written as its op text followed by the fields this visitor adds for the variant's
// active type; a reply is written and read by its status tag. The visitor borrows the JsonWriter
// and adds fields to an object that serialize_ipc_request has already opened and will close. A new
// request type needs an overload here and an op text in request_op.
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
        // The key is written even without a name, unlike valid_size below.
        out.optional_string_field("filename", request.filename, core::WhenAbsent::WriteNull);
        out.string_field("dest", request.dest);
        // Tests whether a length is known, not whether it is nonzero: a known length of 0 is still
        // sent.
        if (request.valid_size)
            out.unsigned_field("valid_size", *request.valid_size);
    }
    void operator()(const IcatToFileRequest& request) const
    {
        out.string_field("fs", request.fs);
        out.string_field("device", request.device);
        out.string_field("inode", request.inode);
        // Sent as the sector count, with no conversion: a partition starting at byte 1048576 goes
        // out as 2048.
        out.unsigned_field("offset", request.offset.sectors);
        out.string_field("dest", request.dest);
        out.bool_field("recover", request.recover);
        out.unsigned_field("max_bytes", request.max_bytes);
    }
};

} // namespace

std::string_view request_op(const IpcRequest& request)
{
    // Indexed by the variant's position, so the texts must stay in the order of IpcRequest's
    // alternatives: ExportFat32Request is index 4 and gives "export_fat32". Reordering one list
    // alone would send wrong op texts; an alternative added without a text would get an empty one,
    // without a compile error.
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
    // Ping and status requests add nothing here, so a ping is just {"op":"ping"}.
    std::visit(RequestWriter { out }, request);
    out.end_object();
    return text;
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
        // The variant has two alternatives, so a reply that is not IpcOk must hold IpcErr and this
        // get cannot throw.
        const auto& err = std::get<IpcErr>(response);
        out.string_field("status", "err");
        out.string_field("code", err.code);
        out.string_field("message", err.message);
    }
    out.end_object();
    return text;
}

// Checks run from the outside in, and the first that fails decides the error: object, status
// present, status a string, then the keys its tag needs.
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
        // The data is handed on unexamined; its shape depends on the request, which is not known
        // here.
        return IpcResponse { IpcOk { *data } };
    }
    if (tag == "err") {
        const auto code = value.find("code");
        if (code == value.end())
            return core::fail(core::json_missing_field("code"));
        // Both keys are looked up before either text is read, so {"status":"err","code":5} reports
        // the missing message, not the wrong type of code.
        const auto message = value.find("message");
        if (message == value.end())
            return core::fail(core::json_missing_field("message"));
        std::string code_text = TRY(core::read_json_string(*code));
        std::string message_text = TRY(core::read_json_string(*message));
        return IpcResponse { IpcErr { std::move(code_text), std::move(message_text) } };
    }
    // Tags are compared exactly, so "OK" ends here too.
    return core::fail(core::ErrorCode::InvalidJson, fmt::format("unknown variant `{}`, expected `ok` or `err`", tag));
}

// The keys must stay the same as those in status_fields, which reads this record back.
Json service_status_data_json(const ServiceStatusData& status)
{
    Json data = Json::object();
    data["protocolVersion"] = status.protocol_version;
    data["serviceVersion"] = status.service_version;
    data["elevated"] = status.elevated;
    return data;
}

using core::read_json_member;

// The order matters as well as the names: a record sent as an array has no keys, so its values are
// matched by position.
static const std::array<core::JsonField<ServiceStatusData>, 3> status_fields { {
    { "protocolVersion", true, read_json_member<&ServiceStatusData::protocol_version> },
    { "serviceVersion", true, read_json_member<&ServiceStatusData::service_version> },
    { "elevated", true, read_json_member<&ServiceStatusData::elevated> },
} };

// The count must equal the number of entries in status_fields.
static constexpr core::JsonRecordShape status_shape { "ServiceStatusData", 3 };

Result<ServiceStatusData> read_service_status_data(const Json& data)
{
    return core::read_json_record<ServiceStatusData>(data, status_shape, status_fields);
}

} // namespace quillmar::ipc

// The messages of the service socket: the tagged requests and replies, the service's status record and the error
// codes of its failure replies. Both programs write and read them here.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "core/json.h"
#include "core/result.h"

namespace quillmar::ipc {

/// The protocol version carried by the ping and status replies; neither side compares it.
inline constexpr std::uint32_t protocol_version = 1;
/// The version text of the service's status reply.
inline constexpr std::string_view service_version_text = "1.0.0";

/// Codes of `Err` replies.
inline constexpr std::string_view error_code_ipc = "IPC";
inline constexpr std::string_view error_code_open = "OPEN";
inline constexpr std::string_view error_code_export = "EXPORT";
inline constexpr std::string_view error_code_icat = "ICAT";
inline constexpr std::string_view error_code_protocol = "PROTOCOL";
inline constexpr std::string_view error_code_serialize = "SERIALIZE";

/// A partition's start as icat's "-o" takes it: a count of 512-byte sectors, never bytes.
struct SectorOffset {
    static constexpr std::uint64_t sector_bytes = 512;
    std::uint64_t sectors { 0 };
    bool operator==(const SectorOffset&) const = default;
};

struct PingRequest {
    bool operator==(const PingRequest&) const = default;
};

struct StatusRequest {
    bool operator==(const StatusRequest&) const = default;
};

/// Open a volume ("\\.\E:") or physical-drive path for reading and pass the open descriptor back.
struct OpenDeviceRequest {
    std::string path;
    std::uint32_t client_pid { 0 };
    bool operator==(const OpenDeviceRequest&) const = default;
};

/// Export one NTFS file by its 64-bit file reference number.
struct ExportNtfsFrnRequest {
    std::string letter;
    std::uint64_t frn { 0 };
    std::string dest;
    bool operator==(const ExportNtfsFrnRequest&) const = default;
};

/// Export one FAT32 file by its first cluster and its size in bytes.
struct ExportFat32Request {
    std::string letter;
    std::uint32_t cluster { 0 };
    std::uint64_t size { 0 };
    std::string dest;
    bool operator==(const ExportFat32Request&) const = default;
};

/// Export one exFAT file; offset is the byte offset of its data inside the first cluster.
struct ExportExfatRequest {
    std::string letter;
    std::uint32_t cluster { 0 };
    std::uint32_t offset { 0 };
    std::uint64_t size { 0 };
    bool no_fat_chain { false };
    std::optional<std::string> filename;
    std::string dest;
    /// The file's valid data length, sent only when the caller knows it; a service that predates it ignores it and
    /// exports all the data, as before.
    std::optional<std::uint64_t> valid_size {};
    bool operator==(const ExportExfatRequest&) const = default;
};

/// Run icat on a device and write its output to dest; max_bytes 0 means no cap.
struct IcatToFileRequest {
    std::string fs;
    std::string device;
    std::string inode;
    SectorOffset offset;
    std::string dest;
    bool recover { false };
    std::uint64_t max_bytes { 0 };
    bool operator==(const IcatToFileRequest&) const = default;
};

using IpcRequest = std::variant<PingRequest, StatusRequest, OpenDeviceRequest, ExportNtfsFrnRequest, ExportFat32Request,
    ExportExfatRequest, IcatToFileRequest>;

/// The "op" text of a request ("ping", "open_device", ...).
[[nodiscard]] std::string_view request_op(const IpcRequest& request);

/// Compact JSON: "op" first, then the variant's fields in their order; an absent file name is written as null, an
/// absent valid size not at all.
[[nodiscard]] std::string serialize_ipc_request(const IpcRequest& request);

struct IpcOk {
    core::Json data;
    bool operator==(const IpcOk&) const = default;
};

struct IpcErr {
    std::string code;
    std::string message;
    bool operator==(const IpcErr&) const = default;
};

using IpcResponse = std::variant<IpcOk, IpcErr>;

/// Compact JSON: {"status":"ok","data":...} or {"status":"err","code":...,"message":...}.
[[nodiscard]] std::string serialize_ipc_response(const IpcResponse& response);

/// Reads a reply body (client side): "status" "ok" needs "data", "err" needs "code" and "message"; other keys are
/// ignored. Errors have code InvalidJson and the parser's or reader's text.
[[nodiscard]] core::Result<IpcResponse> deserialize_ipc_response(std::string_view body);

/// The status reply's data.
struct ServiceStatusData {
    std::uint32_t protocol_version { ipc::protocol_version };
    std::string service_version;
    bool elevated { false };
    bool operator==(const ServiceStatusData&) const = default;
};

/// {"protocolVersion":..,"serviceVersion":..,"elevated":..} as a parsed value, for an `Ok` reply's data.
[[nodiscard]] core::Json service_status_data_json(const ServiceStatusData& status);

/// Reads the data of a status reply: an object with the three keys, or an array of the three values in order.
[[nodiscard]] core::Result<ServiceStatusData> read_service_status_data(const core::Json& data);

} // namespace quillmar::ipc

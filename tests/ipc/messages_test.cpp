/*
 * Fixes the JSON form of requests, responses and the service's status data. Requests and responses
 * are tagged unions: the op or status field selects the type, and the remaining fields are read
 * for that type. The writer is held to exact text, while the reader takes fields in another order
 * and ignores unknown ones. Missing, repeated or out-of-range fields and trailing text become
 * InvalidJson errors, whose messages are matched in part.
 */
#include "ipc/messages.h"
#include "ipc/request_decoding.h"

#include <gtest/gtest.h>

#include "support/result_matchers.h"

namespace quillmar::ipc {
namespace {

using core::ErrorCode;
using core::Json;
using testing::IsError;
using testing::IsErrorWith;

// Comparing whole strings fixes the order of the fields as well as their values. Reading the same
// text back must then give an equal request, so a field that only one direction handles is
// noticed.
TEST(IpcRequest, WritesFieldsInOrderAndReadsThemBack)
{
    struct Row {
        const char* name;
        IpcRequest request;
        const char* text;
    };
    // The two optional exFAT fields are written differently: a missing filename appears as null,
    // while valid_size is left out unless it is set. The record number 281474976710661 is 2 to the
    // power of 48 plus 5, so it would lose its upper part in a 32-bit field.
    const Row rows[] = {
        { "open", OpenDeviceRequest { "\\\\.\\E:", 4242 },
            R"({"op":"open_device","path":"\\\\.\\E:","client_pid":4242})" },
        { "ntfs", ExportNtfsFrnRequest { "E", 281474976710661ULL, "/out/a.txt" },
            R"({"op":"export_ntfs_frn","letter":"E","frn":281474976710661,"dest":"/out/a.txt"})" },
        { "fat32", ExportFat32Request { "F", 7, 1234, "/out/b" },
            R"({"op":"export_fat32","letter":"F","cluster":7,"size":1234,"dest":"/out/b"})" },
        { "exfat without name", ExportExfatRequest { "G", 9, 512, 100, true, std::nullopt, "/out/c" },
            R"({"op":"export_exfat","letter":"G","cluster":9,"offset":512,"size":100,"no_fat_chain":true,"filename":null,"dest":"/out/c"})" },
        { "exfat with name", ExportExfatRequest { "G", 9, 0, 1, false, "photo.jpg", "/out/d" },
            R"({"op":"export_exfat","letter":"G","cluster":9,"offset":0,"size":1,"no_fat_chain":false,"filename":"photo.jpg","dest":"/out/d"})" },
        { "exfat with a valid size", ExportExfatRequest { "G", 9, 0, 100, false, "grown.log", "/out/f", 40 },
            R"({"op":"export_exfat","letter":"G","cluster":9,"offset":0,"size":100,"no_fat_chain":false,"filename":"grown.log","dest":"/out/f","valid_size":40})" },
        { "icat", IcatToFileRequest { "ntfs", "\\\\.\\E:", "5-128-1", SectorOffset { 2048 }, "/out/e", true, 0 },
            R"({"op":"icat_to_file","fs":"ntfs","device":"\\\\.\\E:","inode":"5-128-1","offset":2048,"dest":"/out/e","recover":true,"max_bytes":0})" },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(serialize_ipc_request(row.request), row.text);
        const auto read = deserialize_ipc_request(row.text);
        // The value is dereferenced below, so the test stops here if reading failed.
        ASSERT_TRUE(read.has_value()) << read.error().message;
        EXPECT_EQ(*read, row.request);
    }
}

TEST(IpcRequest, ReaderDefaultsAndRefusals)
{
    // The op stands near the end, extra is unknown and filename is absent. The tag is therefore
    // found wherever it stands, and an absent filename means the same as null.
    const auto exfat = deserialize_ipc_request(
        R"({"dest":"/x","letter":"E","cluster":1,"offset":0,"size":5,"no_fat_chain":false,"op":"export_exfat","extra":1})");
    ASSERT_TRUE(exfat.has_value()) << exfat.error().message;
    EXPECT_EQ(std::get<ExportExfatRequest>(*exfat).filename, std::nullopt);

    // Without recover and max_bytes the reader fills in false and 0.
    const auto icat = deserialize_ipc_request(
        R"({"op":"icat_to_file","fs":"fat","device":"d","inode":"4","offset":0,"dest":"/x"})");
    ASSERT_TRUE(icat.has_value()) << icat.error().message;
    EXPECT_FALSE(std::get<IcatToFileRequest>(*icat).recover);
    EXPECT_EQ(std::get<IcatToFileRequest>(*icat).max_bytes, 0U);

    struct Row {
        const char* name;
        const char* body;
        const char* message;
    };
    // Each row breaks one rule. 4294967296 is 2 to the power of 32, one more than a 32-bit pid can
    // hold, and must be refused rather than wrapped to 0. A repeated field is refused rather than
    // letting the first or last value win.
    const Row rows[] = {
        { "misspelt op", R"({"op":"stauts"})", "unknown variant `stauts`" },
        { "op in another case", R"({"op":"Status"})", "unknown variant `Status`" },
        { "no op", R"({"path":"x"})", "missing field `op`" },
        { "missing field", R"({"op":"open_device","path":"x"})", "missing field `client_pid`" },
        { "repeated field", R"({"op":"open_device","path":"x","path":"y","client_pid":1})", "duplicate field `path`" },
        { "pid above 32 bits", R"({"op":"open_device","path":"x","client_pid":4294967296})", "u32" },
        { "negative pid", R"({"op":"open_device","path":"x","client_pid":-1})", "u32" },
        { "not an object", R"(5)", "expected internally tagged enum IpcRequest" },
        { "trailing bytes", R"({"op":"ping"} x)", "trailing characters" },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_THAT(deserialize_ipc_request(row.body), IsErrorWith(ErrorCode::InvalidJson, row.message));
    }
    // White space after the object is accepted, unlike the stray x in the last row.
    EXPECT_TRUE(deserialize_ipc_request("{\"op\":\"ping\"}  \n").has_value());
}

TEST(IpcResponse, ReadsOkAndErrAndRefusesIncompleteReplies)
{
    EXPECT_EQ(serialize_ipc_response(IpcOk { Json { { "ok", true } } }), R"({"status":"ok","data":{"ok":true}})");
    EXPECT_EQ(
        serialize_ipc_response(IpcErr { "OPEN", "denied" }), R"({"status":"err","code":"OPEN","message":"denied"})");

    // As with requests, the status may stand after other fields, and the unknown x is ignored.
    EXPECT_EQ(*deserialize_ipc_response(R"({"message":"m","status":"err","code":"ICAT","x":1})"),
        IpcResponse(IpcErr { "ICAT", "m" }));
    // The data field may be null but must be present: null is a valid result, while a reply
    // without the field is incomplete.
    EXPECT_EQ(*deserialize_ipc_response(R"({"status":"ok","data":null})"), IpcResponse(IpcOk { Json(nullptr) }));
    EXPECT_THAT(
        deserialize_ipc_response(R"({"status":"ok"})"), IsErrorWith(ErrorCode::InvalidJson, "missing field `data`"));
    EXPECT_THAT(deserialize_ipc_response(R"({"status":"err","code":"X"})"), IsError(ErrorCode::InvalidJson));
    // A code read before a malformed message is released (too long for inline storage, so the leak checker sees it).
    EXPECT_THAT(deserialize_ipc_response(R"({"status":"err","code":"A_CODE_LONGER_THAN_INLINE_STORAGE","message":5})"),
        IsError(ErrorCode::InvalidJson));
    // Only ok and err are known states, so another word is an error and not treated as either.
    EXPECT_THAT(deserialize_ipc_response(R"({"status":"maybe"})"), IsError(ErrorCode::InvalidJson));
    EXPECT_THAT(deserialize_ipc_response("not json"), IsError(ErrorCode::InvalidJson));
}

// The array form goes by position: protocol version, service version, elevation. Both forms must
// be complete, so two elements or a missing key give an error instead of a default value.
TEST(ServiceStatusData, ReadsObjectOrArrayOfThree)
{
    const ServiceStatusData expected { 1, "1.0.0", true };
    EXPECT_EQ(*read_service_status_data(service_status_data_json(expected)), expected);
    EXPECT_EQ(*read_service_status_data(Json::array({ 1, "1.0.0", true })), expected);
    EXPECT_THAT(
        read_service_status_data(Json::array({ 1, "1.0.0" })), IsErrorWith(ErrorCode::InvalidJson, "invalid length 2"));
    EXPECT_THAT(read_service_status_data(Json { { "protocolVersion", 1 }, { "elevated", false } }),
        IsErrorWith(ErrorCode::InvalidJson, "missing field `serviceVersion`"));
}

} // namespace
} // namespace quillmar::ipc

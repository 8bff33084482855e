/*
 * Tests how deserialize_ipc_request turns a JSON body into an IpcRequest, either an object with an
 * `op` member or an array with the tag first. One table compares the decoded request with an
 * expected value; the other compares the exact error text, under the one code InvalidJson. A last
 * test feeds a very deep and a very long body. Since whole texts are compared, rewording a
 * message, reordering the checks behind it or taking its position elsewhere makes rows fail.
 */
#include "ipc/request_decoding.h"

#include <string>

#include <gtest/gtest.h>

#include "support/result_matchers.h"

namespace quillmar::ipc {
namespace {

using core::ErrorCode;
using testing::IsError;

// The middle of the unknown-variant text: a row puts the refused name before it and the position
// after it. The order of the names counts, because the text is compared whole.
const std::string prefix_of_the_list = "expected one of `ping`, `status`, `open_device`, `export_ntfs_frn`, "
                                       "`export_fat32`, `export_exfat`, `icat_to_file`";

// An object may have `op` at any place among its members; an array gives the fields by position
// after the tag. In both forms icat's last two fields may be left out and become false and 0.
TEST(RequestDecoding, AcceptsEveryFormTheServiceReads)
{
    struct Row {
        const char* name;
        std::string body;
        // Comparing two variants also compares which alternative they hold, so a wrong request
        // type fails even with equal fields.
        IpcRequest expected;
    };
    // Backslashes are doubled on both sides, for JSON in the raw literals and for C++ in the
    // expected values, so both stand for `\\.\E:`. In the nesting row the object is one level and
    // the 126 brackets are the others, which gives the 127 levels still accepted.
    const Row rows[] = {
        { "ping", R"({"op":"ping"})", PingRequest {} },
        { "ping ignores other members whatever they hold", R"({"op":"ping","path":"x","extra":[1,{"a":null}]})",
            PingRequest {} },
        { "status with white space and a line feed after it", " {\"op\" : \"status\"}\n", StatusRequest {} },
        { "op as the last member", R"({"path":"\\\\.\\E:","client_pid":42,"op":"open_device"})",
            OpenDeviceRequest { "\\\\.\\E:", 42 } },
        { "members of other variants are ignored",
            R"({"op":"open_device","frn":"x","path":"p","dest":[],"client_pid":0})", OpenDeviceRequest { "p", 0 } },
        { "icat without recover and max_bytes",
            R"({"op":"icat_to_file","fs":"ntfs","device":"d","inode":"5","offset":63,"dest":"/x"})",
            IcatToFileRequest { "ntfs", "d", "5", SectorOffset { 63 }, "/x", false, 0 } },
        { "exfat with a null file name",
            R"({"op":"export_exfat","letter":"E","cluster":3,"offset":0,"size":9,"no_fat_chain":true,"filename":null,"dest":"/d"})",
            ExportExfatRequest { "E", 3, 0, 9, true, std::nullopt, "/d" } },
        { "exfat without a file name",
            R"({"op":"export_exfat","letter":"E","cluster":3,"offset":0,"size":9,"no_fat_chain":true,"dest":"/d"})",
            ExportExfatRequest { "E", 3, 0, 9, true, std::nullopt, "/d" } },
        { "u64 at its largest", R"({"op":"export_ntfs_frn","letter":"E","frn":18446744073709551615,"dest":"/x"})",
            ExportNtfsFrnRequest { "E", 18446744073709551615ULL, "/x" } },
        { "escapes decoded", R"({"op":"export_fat32","letter":"\u0045","cluster":4294967295,"size":0,"dest":"\/x\n"})",
            ExportFat32Request { "E", 4294967295U, 0, "/x\n" } },
        { "an ignored member nested 127 levels deep",
            R"({"op":"ping","x":)" + std::string(126, '[') + std::string(126, ']') + "}", PingRequest {} },
        { "array: ping", R"(["ping"])", PingRequest {} },
        { "array: open_device", R"(["open_device","\\\\.\\E:",42])", OpenDeviceRequest { "\\\\.\\E:", 42 } },
        { "array: icat ending after dest", R"(["icat_to_file","fat","d","7",0,"/x"])",
            IcatToFileRequest { "fat", "d", "7", SectorOffset { 0 }, "/x", false, 0 } },
        { "array: icat whole", R"(["icat_to_file","fat","d","7",8,"/x",true,4096])",
            IcatToFileRequest { "fat", "d", "7", SectorOffset { 8 }, "/x", true, 4096 } },
        { "array: exfat ending after dest", R"(["export_exfat","E",1,2,3,false,"n","/x"])",
            ExportExfatRequest { "E", 1, 2, 3, false, "n", "/x" } },
        { "array: exfat whole", R"(["export_exfat","E",1,2,3,false,"n","/x",2])",
            ExportExfatRequest { "E", 1, 2, 3, false, "n", "/x", 2 } },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const auto request = deserialize_ipc_request(row.body);
        // Must be an assertion, since a failed result has no value to read below. It ends the
        // whole test, so later rows don't run, while a wrong value only marks its row and the loop
        // goes on.
        ASSERT_TRUE(request.has_value()) << request.error().message;
        EXPECT_EQ(*request, row.expected);
    }
}

// Exact texts: what the reader finds while reading ends with its position, what the matching of members to fields
// finds has none.
TEST(RequestDecoding, RefusalsHaveTheReadersTextsAndPositions)
{
    // Some bodies have two faults, and the row fixes which one is reported.
    // `{"op":"open_device","client_pid":"x"}` lacks path and has a bad pid; the pid is reported,
    // as members present are converted before absent ones are sought.
    struct Row {
        const char* name;
        std::string body;
        // Lengths in array texts leave out the tag. For a short array the number is the index of
        // the missing required field, not always the count given:
        // `["export_exfat","E",1,0,5,false]` has five elements after the tag, the absent file name
        // at index 5 is passed over, and dest at index 6 is what fails, hence 6.
        std::string message;
    };
    // In the nesting row the text before the brackets fills 17 columns and opens level 1, so the
    // 127th bracket is level 128, at column 17 + 127 = 144. An integer outside the field's range
    // is an invalid value, such as 4294967296 for a u32; a float is an invalid type, even 42.0.
    // One above the largest u64 is read as a float, so it gets the second text, with rounded
    // digits.
    const Row rows[] = {
        { "empty body", "", "EOF while parsing a value at line 1 column 0" },
        { "white space only", " \n ", "EOF while parsing a value at line 2 column 1" },
        { "object cut short", R"({"op":"ping")", "EOF while parsing an object at line 1 column 12" },
        { "trailing comma", R"({"op":"ping",})", "trailing comma at line 1 column 14" },
        { "key not a string", R"({op:1})", "key must be a string at line 1 column 2" },
        { "trailing characters", R"({"op":"ping"}x)", "trailing characters at line 1 column 14" },
        { "nesting of 128 levels", R"({"op":"ping","x":)" + std::string(127, '[') + std::string(127, ']') + "}",
            "recursion limit exceeded at line 1 column 144" },
        { "a number", "5", "invalid type: integer `5`, expected internally tagged enum IpcRequest at line 1 column 1" },
        { "a string", R"("x")",
            "invalid type: string \"x\", expected internally tagged enum IpcRequest at line 1 column 3" },
        { "null", "null", "invalid type: null, expected internally tagged enum IpcRequest at line 1 column 4" },
        { "no op", R"({"path":"x"})", "missing field `op` at line 1 column 12" },
        { "empty object", "{}", "missing field `op` at line 1 column 2" },
        { "empty array", "[]", "missing field `op` at line 1 column 2" },
        { "op twice", R"({"op":"ping","op":"ping"})", "duplicate field `op` at line 1 column 17" },
        { "op a number", R"({"op":5})", "invalid type: integer `5`, expected variant identifier at line 1 column 7" },
        { "op an array", R"({"op":[1]})", "invalid type: sequence, expected variant identifier at line 1 column 6" },
        { "op null", R"({"op":null})", "invalid type: null, expected variant identifier at line 1 column 10" },
        { "op in another case", R"({"op":"Ping"})",
            "unknown variant `Ping`, " + prefix_of_the_list + " at line 1 column 12" },
        { "op upper case on the second line", "{\n\"op\":\"OPEN_DEVICE\"}",
            "unknown variant `OPEN_DEVICE`, " + prefix_of_the_list + " at line 2 column 18" },
        { "array tag unknown", R"(["Ping"])", "unknown variant `Ping`, " + prefix_of_the_list + " at line 1 column 7" },
        { "required field absent", R"({"op":"open_device","path":"x"})", "missing field `client_pid`" },
        { "offset absent", R"({"op":"icat_to_file","fs":"ntfs","device":"d","inode":"5","dest":"/x"})",
            "missing field `offset`" },
        { "field twice", R"({"op":"open_device","path":"x","path":"y","client_pid":1})", "duplicate field `path`" },
        { "members converted in text order before absent ones are sought", R"({"op":"open_device","client_pid":"x"})",
            "invalid type: string \"x\", expected u32" },
        { "pid above 32 bits", R"({"op":"open_device","path":"x","client_pid":4294967296})",
            "invalid value: integer `4294967296`, expected u32" },
        { "negative pid", R"({"op":"open_device","path":"x","client_pid":-1})",
            "invalid value: integer `-1`, expected u32" },
        { "pid with a fraction", R"({"op":"open_device","path":"x","client_pid":42.0})",
            "invalid type: floating point `42.0`, expected u32" },
        { "pid as a string", R"({"op":"open_device","path":"x","client_pid":"42"})",
            "invalid type: string \"42\", expected u32" },
        { "u64 above its range reads as a float",
            R"({"op":"export_ntfs_frn","letter":"E","frn":18446744073709551616,"dest":"/x"})",
            "invalid type: floating point `18446744073709552000.0`, expected u64" },
        { "negative u64", R"({"op":"export_ntfs_frn","letter":"E","frn":-1,"dest":"/x"})",
            "invalid value: integer `-1`, expected u64" },
        { "bool as a number",
            R"({"op":"export_exfat","letter":"E","cluster":3,"offset":0,"size":9,"no_fat_chain":1,"dest":"/d"})",
            "invalid type: integer `1`, expected a boolean" },
        { "file name as a number",
            R"({"op":"export_exfat","letter":"E","cluster":3,"offset":0,"size":9,"no_fat_chain":true,"filename":5,"dest":"/d"})",
            "invalid type: integer `5`, expected a string" },
        { "text as a map", R"({"op":"open_device","path":{},"client_pid":1})", "invalid type: map, expected a string" },
        { "array: unit variant with an element", R"(["ping",1])", "invalid length 1, expected 0 elements in sequence" },
        { "array: a third element", R"(["open_device","\\\\.\\E:",42,3])",
            "invalid length 3, expected 2 elements in sequence" },
        { "array: open_device cut short", R"(["open_device","x"])",
            "invalid length 1, expected struct variant IpcRequest::OpenDevice with 2 elements" },
        { "array: ntfs with nothing", R"(["export_ntfs_frn"])",
            "invalid length 0, expected struct variant IpcRequest::ExportNtfsFrn with 3 elements" },
        { "array: fat32 cut short", R"(["export_fat32","E",1])",
            "invalid length 2, expected struct variant IpcRequest::ExportFat32 with 4 elements" },
        { "array: exfat needs dest after its file name", R"(["export_exfat","E",1,0,5,false])",
            "invalid length 6, expected struct variant IpcRequest::ExportExfat with 8 elements" },
        { "array: icat before dest", R"(["icat_to_file","ntfs","d","5",0])",
            "invalid length 4, expected struct variant IpcRequest::IcatToFile with 7 elements" },
        { "array: icat with too many", R"(["icat_to_file","ntfs","d","5",0,"/x",false,0,1])",
            "invalid length 8, expected 7 elements in sequence" },
        { "array: elements converted before the length is judged", R"(["open_device",1,2,3])",
            "invalid type: integer `1`, expected a string" },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const auto request = deserialize_ipc_request(row.body);
        // Stops the test if decoding succeeded, because the next line reads the error. The code is
        // the same for each row, so only the text tells the faults apart.
        ASSERT_THAT(request, IsError(ErrorCode::InvalidJson));
        EXPECT_EQ(request.error().message, row.message);
    }
}

// Depth is limited, length isn't at this size: the brackets are refused, while a path of 4 MiB is
// decoded whole.
TEST(RequestDecoding, DeepOrLongBodiesFailWithoutHarm)
{
    // A million open brackets stop at the nesting limit instead of the stack's end.
    EXPECT_THAT(deserialize_ipc_request(std::string(1'000'000, '[')), IsError(ErrorCode::InvalidJson));
    // Plain letters need no JSON escapes, so the decoded path must have exactly this length.
    const std::string long_path(4 * 1024 * 1024, 'p');
    const auto request
        = deserialize_ipc_request(R"({"op":"open_device","path":")" + long_path + R"(","client_pid":7})");
    ASSERT_TRUE(request.has_value()) << request.error().message;
    // std::get throws if another request type was decoded, which fails the test too. Comparing
    // sizes keeps a failure from printing megabytes of text.
    EXPECT_EQ(std::get<OpenDeviceRequest>(*request).path.size(), long_path.size());
}

} // namespace
} // namespace quillmar::ipc

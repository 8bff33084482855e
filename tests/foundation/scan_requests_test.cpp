/*
 * Checks how the requests to start a scan and to recover files are read from parsed JSON, as an
 * object or as an array in field order. Failures come back as results whose message names the
 * first problem, and the exact wording is part of what is tested.
 */
#include "foundation/scan_requests.h"

#include <gtest/gtest.h>

#include "core/json_parser.h"

namespace quillmar::foundation {
namespace {

TEST(StartScanRequest, AllowSystemDefaultsToFalseButNullFails)
{
    const auto object = deserialize_start_scan_request(
        *core::parse_json(R"({"name":"n","mode":"quick","sourceType":"volume","source":"E:"})"));
    ASSERT_TRUE(object.has_value());
    EXPECT_FALSE(object->allow_system);

    // Only a missing key gets the default; a null that is present is read as a boolean and fails.
    const auto null_flag = deserialize_start_scan_request(
        *core::parse_json(R"({"name":"n","mode":"quick","sourceType":"volume","source":"E:","allowSystem":null})"));
    ASSERT_FALSE(null_flag.has_value());
    EXPECT_EQ(null_flag.error().message, "invalid type: null, expected a boolean");

    // The flag is the fifth element and may be left off, so four elements read as false. Three are
    // too few, and the message still speaks of 5.
    const auto four = visit_start_scan_request_seq(*core::parse_json(R"(["n","deep","image","/x.img"])"));
    ASSERT_TRUE(four.has_value());
    EXPECT_EQ(four->source, "/x.img");
    EXPECT_FALSE(four->allow_system);

    const auto five = deserialize_start_scan_request(*core::parse_json(R"(["n","deep","image","/x.img",true])"));
    ASSERT_TRUE(five.has_value());
    EXPECT_TRUE(five->allow_system);

    const auto three = deserialize_start_scan_request(*core::parse_json(R"(["n","deep","image"])"));
    ASSERT_FALSE(three.has_value());
    EXPECT_EQ(three.error().message, "invalid length 3, expected struct StartScanRequest with 5 elements");
}

TEST(RecoverRequest, FileIdsMustAllBeIntegers)
{
    const auto empty
        = deserialize_recover_request(*core::parse_json(R"({"taskId":"t","fileIds":[],"destination":"D:\\out"})"));
    ASSERT_TRUE(empty.has_value());
    EXPECT_TRUE(empty->file_ids.empty());

    // Ids keep the order given, and negative ones are accepted.
    const auto ids = deserialize_recover_request(*core::parse_json(R"(["t",[3,-1,2],"/out"])"));
    ASSERT_TRUE(ids.has_value());
    EXPECT_EQ(ids->file_ids, (std::vector<std::int64_t> { 3, -1, 2 }));

    // One bad element fails the whole request; the valid 1 before it is not returned on its own.
    const auto text_id
        = deserialize_recover_request(*core::parse_json(R"({"taskId":"t","fileIds":[1,"2"],"destination":"x"})"));
    ASSERT_FALSE(text_id.has_value());
    EXPECT_EQ(text_id.error().message, "invalid type: string \"2\", expected i64");

    // The destination is missing too, but the error reports taskId.
    const auto missing = deserialize_recover_request(*core::parse_json(R"({"fileIds":[]})"));
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error().message, "missing field `taskId`");
}

} // namespace
} // namespace quillmar::foundation

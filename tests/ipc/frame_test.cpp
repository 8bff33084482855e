/*
 * Checks the framing of IPC messages, in which four length bytes, lowest first, precede the JSON
 * body, and the same limit of 16 MiB is applied when a length is written, when it is read and when
 * a whole frame is built.
 */
#include "ipc/frame.h"

#include <gtest/gtest.h>

#include "ipc/messages.h"
#include "support/result_matchers.h"

namespace quillmar::ipc {
namespace {

using core::ErrorCode;
using testing::IsErrorWith;

TEST(Frame, StatusAndPingRequestsAreByteExact)
{
    // The body has 15 characters, hence 0x0F in the first length byte and zeros in the other
    // three.
    const auto status = encode_frame(serialize_ipc_request(StatusRequest {}));
    ASSERT_TRUE(status.has_value());
    const std::string status_body = "{\"op\":\"status\"}";
    std::vector<std::uint8_t> expected { 0x0F, 0x00, 0x00, 0x00 };
    expected.insert(expected.end(), status_body.begin(), status_body.end());
    EXPECT_EQ(*status, expected);

    EXPECT_EQ(serialize_ipc_request(PingRequest {}), "{\"op\":\"ping\"}");
    EXPECT_EQ(serialize_ipc_request(PingRequest {}).size(), 13U);
}

TEST(Frame, LengthLimitIncludesSixteenMebibytes)
{
    // 16,777,216 is 2 to the power of 24, so only the fourth byte is set. One more is refused,
    // which makes the limit itself the largest valid length.
    EXPECT_EQ(*encode_frame_length(16'777'216), (std::array<std::uint8_t, 4> { 0x00, 0x00, 0x00, 0x01 }));
    EXPECT_THAT(encode_frame_length(16'777'217), IsErrorWith(ErrorCode::OutOfRange, "payload too large"));

    const std::array<std::uint8_t, 4> at_limit { 0x00, 0x00, 0x00, 0x01 };
    const std::array<std::uint8_t, 4> above_limit { 0x01, 0x00, 0x00, 0x01 };
    EXPECT_EQ(*decode_frame_length(at_limit), 16'777'216U);
    EXPECT_THAT(decode_frame_length(above_limit), IsErrorWith(ErrorCode::OutOfRange, "payload too large"));
    EXPECT_FALSE(encode_frame(std::string(16'777'217, ' ')).has_value());
}

} // namespace
} // namespace quillmar::ipc

// What the door lets in: the guard's requests whose bodies declare a length within the limit; the status of the rest.
#include "app/bridge/bridge_admission.h"

#include <gtest/gtest.h>

#include <string>

namespace quillmar::app {
namespace {

// Checks which answer a raw request head gets and how each refusal is written out as a response.
// The first test feeds a table of heads to refusal_of_head with one guard, built from this token
// and a port; the second compares the start and end of refusal_response. The token forms the first
// path segment of the heads that are let in.
const std::string token = "00112233445566778899aabbccddeeff";

TEST(BridgeAdmission, LetsInTheGuardsRequestsWithDeclaredBodiesWithinTheLimit)
{
    const BridgeGuard guard(token, 47815);
    // Must carry the guard's port, or the accepted cases would be refused for their Host.
    const std::string own = "Host: 127.0.0.1:47815\r\n";
    const std::string page = "/" + token + "/";
    struct Case {
        std::string head;
        // Empty when the head is let in.
        std::optional<Refusal> refusal;
    };
    // The limit is inclusive: 805306368 bytes (768 * 1048576) pass and one more is too large. A
    // chunked body is refused even beside a Content-Length. The "POST /" case is both outside the
    // token's path and too large, and expects Forbidden, which pins the guard's check ahead of the
    // length check. A repeated Host or a missing HTTP version is a BadRequest.
    const std::vector<Case> cases {
        { "GET " + page + " HTTP/1.1\r\n" + own + "\r\n", std::nullopt },
        { "GET " + page + "app.js?v=1 HTTP/1.1\r\n" + own + "Origin: http://127.0.0.1:47815\r\n\r\n", std::nullopt },
        { "POST " + page + "invoke HTTP/1.1\r\n" + own + "Content-Length: 805306368\r\n\r\n", std::nullopt },
        { "POST " + page + "invoke HTTP/1.1\r\n" + own + "Content-Length: 805306369\r\n\r\n",
            Refusal::PayloadTooLarge },
        { "POST " + page + "invoke HTTP/1.1\r\n" + own + "Content-Length: 1073741824\r\n\r\n",
            Refusal::PayloadTooLarge },
        { "POST " + page + "invoke HTTP/1.1\r\n" + own + "\r\n", Refusal::LengthRequired },
        { "DELETE " + page + " HTTP/1.1\r\n" + own + "\r\n", Refusal::LengthRequired },
        { "POST " + page + "invoke HTTP/1.1\r\n" + own + "Transfer-Encoding: chunked\r\n\r\n",
            Refusal::LengthRequired },
        { "POST " + page + "invoke HTTP/1.1\r\n" + own + "Content-Length: 2\r\nTransfer-Encoding: chunked\r\n\r\n",
            Refusal::LengthRequired },
        { "GET / HTTP/1.1\r\n" + own + "\r\n", Refusal::Forbidden },
        { "GET /" + std::string(32, '0') + "/ HTTP/1.1\r\n" + own + "\r\n", Refusal::Forbidden },
        { "GET " + page + " HTTP/1.1\r\nHost: localhost:47815\r\n\r\n", Refusal::Forbidden },
        { "GET " + page + " HTTP/1.1\r\n\r\n", Refusal::Forbidden },
        { "GET " + page + " HTTP/1.1\r\n" + own + "Origin: http://evil.example\r\n\r\n", Refusal::Forbidden },
        { "POST / HTTP/1.1\r\n" + own + "Content-Length: 1073741824\r\n\r\n", Refusal::Forbidden },
        { "GET " + page + " HTTP/1.1\r\n" + own + own + "\r\n", Refusal::BadRequest },
        { "GET " + page + "\r\n\r\n", Refusal::BadRequest },
    };
    for (const auto& c : cases) {
        // Names the failing head, since all cases share one expectation line.
        SCOPED_TRACE(c.head);
        EXPECT_EQ(refusal_of_head(c.head, guard), c.refusal);
    }
}

TEST(BridgeAdmission, EachRefusalClosesWithItsStatus)
{
    // The space after each code ends the number while leaving the reason phrase open. HeadTooLarge
    // is covered only here, as no head in the first table expects it.
    const std::vector<std::pair<Refusal, std::string_view>> statuses {
        { Refusal::BadRequest, "HTTP/1.1 400 " },
        { Refusal::Forbidden, "HTTP/1.1 403 " },
        { Refusal::LengthRequired, "HTTP/1.1 411 " },
        { Refusal::PayloadTooLarge, "HTTP/1.1 413 " },
        { Refusal::HeadTooLarge, "HTTP/1.1 431 " },
    };
    for (const auto& [refusal, status] : statuses) {
        const std::string response = refusal_response(refusal);
        EXPECT_TRUE(response.starts_with(status)) << response;
        // The blank line must come last, so a response with a body after its headers would fail.
        EXPECT_TRUE(response.ends_with("\r\nContent-Length: 0\r\nConnection: close\r\n\r\n")) << response;
    }
}

} // namespace
} // namespace quillmar::app

// The door's reading of a request head: where it ends, the fields it decides by, and every head it cannot read.
#include "app/bridge/request_head.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/result_matchers.h"

namespace quillmar::app {
namespace {

using testing::IsError;

// Feeds literal text to the three functions that read a request: request_head_length finds where a
// head ends, parse_request_head turns a complete head into fields or an InvalidArgument error, and
// is_json_media_type judges a content type. A good head has its fields compared one by one, while
// the refused ones stand in a table of broken syntax and repeated fields. No state passes between
// the tests.
TEST(RequestHead, EndsAtTheFirstBlankLine)
{
    EXPECT_EQ(request_head_length("GET / HTTP/1.1\r\nHost: a\r\n\r\nbody"), 27u);
    EXPECT_EQ(request_head_length("GET / HTTP/1.1\r\n\r\nGET / HTTP/1.1\r\n\r\n"), 18u);
    // The third text lacks just the final line feed, and the last shows that bare line feeds do
    // not end a head.
    for (const std::string_view open : { "", "GET / HTTP/1.1\r\n", "GET / HTTP/1.1\r\nHost: a\r\n\r", "GET /\n\n" })
        EXPECT_FALSE(request_head_length(open)) << open;
}

TEST(RequestHead, ReadsTheFieldsTheDoorDecidesBy)
{
    // Field names match in any case, spaces around a value are dropped, the path stops before the
    // question mark, and 0042 is read as decimal 42.
    auto head = parse_request_head("POST /token/invoke?x=/y HTTP/1.1\r\nhost:  127.0.0.1:1 \r\nORIGIN: http://o\r\n"
                                   "Content-Length: 0042\r\nAccept: */*\r\n\r\n");
    ASSERT_TRUE(head) << head.error().message;
    EXPECT_EQ(head->method, "POST");
    EXPECT_EQ(head->path, "/token/invoke");
    EXPECT_EQ(head->host, "127.0.0.1:1");
    EXPECT_EQ(head->origin, "http://o");
    EXPECT_EQ(head->content_length, 42u);
    EXPECT_FALSE(head->has_transfer_encoding);

    auto bare = parse_request_head("GET / HTTP/1.0\r\nTransfer-Encoding: chunked\r\n\r\n");
    ASSERT_TRUE(bare) << bare.error().message;
    EXPECT_EQ(bare->host, "");
    // An absent Origin or Content-Length gives nullopt, while an absent Host gives an empty
    // string.
    EXPECT_FALSE(bare->origin);
    EXPECT_FALSE(bare->content_length);
    EXPECT_TRUE(bare->has_transfer_encoding);
}

TEST(RequestHead, RefusesWhatItCannotRead)
{
    // Repeated Host, Origin and Content-Length fields are refused even when their values agree,
    // and "host" repeats "Host". The row with a null byte passes its length, 26, because a plain
    // literal would end at that byte. The last length is 2 to the 64th, one more than 64 unsigned
    // bits can hold.
    const std::vector<std::string> heads {
        "",
        "\r\n",
        "\r\n\r\n",
        "GET / HTTP/1.1\r\n",
        "GET /\r\n\r\n",
        "GET / HTTP/2\r\n\r\n",
        "GET  HTTP/1.1\r\n\r\n",
        "GET /a b HTTP/1.1\r\n\r\n",
        "G(T / HTTP/1.1\r\n\r\n",
        " GET / HTTP/1.1\r\n\r\n",
        "GET / HTTP/1.1\r\nHost 127.0.0.1\r\n\r\n",
        "GET / HTTP/1.1\r\n: empty name\r\n\r\n",
        "GET / HTTP/1.1\r\nX-A: 1\r\n folded\r\n\r\n",
        "GET / HTTP/1.1\r\nX-A: 1\nHost: b\r\n\r\n",
        "GET / HTTP/1.1\r\nX-A: \x01\r\n\r\n",
        std::string("GET / HTTP/1.1\r\nX-A: \0\r\n\r\n", 26),
        "GET / HTTP/1.1\r\n\r\nHost: a\r\n\r\n",
        "GET / HTTP/1.1\r\nHost: a\r\nhost: a\r\n\r\n",
        "GET / HTTP/1.1\r\nOrigin: a\r\nOrigin: a\r\n\r\n",
        "POST / HTTP/1.1\r\nContent-Length: 1\r\nContent-Length: 1\r\n\r\n",
        "POST / HTTP/1.1\r\nContent-Length: \r\n\r\n",
        "POST / HTTP/1.1\r\nContent-Length: +1\r\n\r\n",
        "POST / HTTP/1.1\r\nContent-Length: 1, 1\r\n\r\n",
        "POST / HTTP/1.1\r\nContent-Length: 0x10\r\n\r\n",
        "POST / HTTP/1.1\r\nContent-Length: 18446744073709551616\r\n\r\n",
    };
    for (const auto& head : heads)
        EXPECT_THAT(parse_request_head(head), IsError(core::ErrorCode::InvalidArgument)) << head;
}

TEST(RequestHead, JsonIsTheWholeMediaType)
{
    // After "json" only spaces or a semicolon may follow, so a mere prefix match such as
    // "application/jsonfoo" does not count.
    const std::vector<std::pair<std::string_view, bool>> cases {
        { "application/json", true },
        { "Application/JSON", true },
        { "application/json; charset=utf-8", true },
        { " application/json ;charset=utf-8", true },
        { "application/jsonfoo", false },
        { "application/json+x", false },
        { "application/jso", false },
        { "text/json", false },
        { "application/json-seq; x=1", false },
        { "", false },
    };
    for (const auto& [type, json] : cases)
        EXPECT_EQ(is_json_media_type(type), json) << type;
}

} // namespace
} // namespace quillmar::app

// Who the loopback bridge answers: its own Host, no Origin or its own, the token's path.
#include "app/bridge/bridge_guard.h"

#include <gtest/gtest.h>

#include <set>

namespace quillmar::app {
namespace {

// Holds BridgeGuard to exact matches: which Host and Origin pairs accepts_peer lets through, and
// which paths path_below_token cuts down to the part after the token. The token tests then check
// the shape of freshly made tokens and a comparison that must notice a difference in content or in
// length. The tests share nothing but this constant token, and the guard tests build their own
// guard from it and a port.
const std::string token = "00112233445566778899aabbccddeeff";

TEST(BridgeGuard, OnlyItsOwnHostAndOrigin)
{
    BridgeGuard guard(token, 47815);
    struct Case {
        std::string host;
        std::optional<std::string> origin;
        bool accepted;
    };
    const std::vector<Case> cases {
        { "127.0.0.1:47815", std::nullopt, true },
        { "127.0.0.1:47815", "http://127.0.0.1:47815", true },
        { "localhost:47815", std::nullopt, false },
        { "evil.example:47815", std::nullopt, false },
        { "127.0.0.1:47816", std::nullopt, false },
        { "127.0.0.1", std::nullopt, false },
        { "", std::nullopt, false },
        { "127.0.0.1:47815", "http://evil.example", false },
        { "127.0.0.1:47815", "null", false },
        { "127.0.0.1:47815", "https://127.0.0.1:47815", false },
        { "127.0.0.1:47815", "", false },
    };
    for (const auto& c : cases) {
        std::optional<std::string_view> origin;
        // A missing Origin has to stay apart from an empty one: the first row sends none and is
        // accepted, the last sends "" and is refused.
        if (c.origin)
            origin = *c.origin;
        EXPECT_EQ(guard.accepts_peer(c.host, origin), c.accepted) << c.host << " " << c.origin.value_or("-");
    }
}

TEST(BridgeGuard, PathsBelowTheTokenOnly)
{
    BridgeGuard guard(token, 1);
    // An empty result is still a match, unlike the nullopt that the paths below must give.
    EXPECT_EQ(guard.path_below_token("/" + token + "/"), "");
    EXPECT_EQ(guard.path_below_token("/" + token + "/app.js"), "app.js");
    EXPECT_EQ(guard.path_below_token("/" + token + "/__shell/shell.js"), "__shell/shell.js");
    // The token paths miss by one detail, such as no closing slash, a dropped first digit or an
    // extra 0; the 32 zeros have the right length only.
    for (std::string path : { std::string("/"), std::string("/index.html"), "/" + token, "/" + token.substr(1) + "/",
             "/" + token + "0/", "//" + token + "/", token + "/", "/" + std::string(32, '0') + "/" })
        EXPECT_FALSE(guard.path_below_token(path)) << path;
    EXPECT_EQ(guard.page_url(), "http://127.0.0.1:1/" + token + "/");
}

TEST(BridgeToken, HoldsA128BitRandomValue)
{
    std::set<std::string> seen;
    for (int i = 0; i < 16; ++i) {
        auto made = make_bridge_token();
        ASSERT_TRUE(made);
        // 32 hex digits of 4 bits each make 128 bits.
        EXPECT_EQ(made->size(), 32u);
        EXPECT_EQ(made->find_first_not_of("0123456789abcdef"), std::string::npos);
        seen.insert(*made);
    }
    EXPECT_EQ(seen.size(), 16u);
}

TEST(BridgeToken, ComparisonNeedsEveryByte)
{
    EXPECT_TRUE(equal_in_constant_time(token, token));
    // The token ends in f, so this pair differs in the last byte alone.
    EXPECT_FALSE(equal_in_constant_time(token, token.substr(0, 31) + "0"));
    EXPECT_FALSE(equal_in_constant_time(token, token.substr(0, 31)));
    EXPECT_FALSE(equal_in_constant_time(token, ""));
}

} // namespace
} // namespace quillmar::app

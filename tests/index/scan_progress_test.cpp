// The "MSG|" progress text.
#include "index/scan_progress.h"

#include <vector>

#include <gtest/gtest.h>

namespace quillmar::index {
namespace {

// Checks that format_msg puts a bar before each parameter and escapes nothing, so "a|b" and ""
// give the same text as "a", "b" and "" would.
TEST(FormatMsg, JoinsKeyAndParametersUnescaped)
{
    const std::vector<std::string> counts { "500", "1200" };
    EXPECT_EQ(format_msg("buildingIndex", counts), "MSG|buildingIndex|500|1200");
    EXPECT_EQ(format_msg("tipAdminDeleted"), "MSG|tipAdminDeleted");
    const std::vector<std::string> piped { "a|b", "" };
    EXPECT_EQ(format_msg("k", piped), "MSG|k|a|b|");
}

} // namespace
} // namespace quillmar::index

/*
 * Checks that two handles open on one log file add to its current end instead of overwriting each
 * other.
 */
#include "platform/append_file.h"

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace quillmar::platform {
namespace {

// Views the characters without copying them, so the text must outlive the result; the string
// literals passed here do.
static core::Bytes bytes_of(std::string_view text)
{
    return core::Bytes(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

TEST(AppendFile, CreatesThenAppendsAfterWhatOthersWrote)
{
    testing::TempDir temp;
    const std::string path = temp.path() + "/app.log";
    auto first = AppendFile::open(path);
    ASSERT_TRUE(first.has_value());
    auto second = AppendFile::open(path);
    ASSERT_TRUE(second.has_value());
    // With a private write position per handle, "two" would land on top of "one". The alternating
    // writes show that each goes to the end of the file as it is then.
    ASSERT_TRUE(first->write_all(bytes_of("one\n")).has_value());
    ASSERT_TRUE(second->write_all(bytes_of("two\n")).has_value());
    ASSERT_TRUE(first->write_all(bytes_of("three\n")).has_value());
    const auto content = temp.read_file("app.log");
    EXPECT_EQ(std::string(content.begin(), content.end()), "one\ntwo\nthree\n");
    // Opening creates the file but not its missing parent folder.
    EXPECT_FALSE(AppendFile::open(temp.path() + "/missing/app.log").has_value());
}

} // namespace
} // namespace quillmar::platform

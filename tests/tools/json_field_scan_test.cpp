/*
 * Pins down a light scan of JSON text that finds objects by counting braces and fields by
 * searching for the quoted key, without parsing the whole. The cases fix what it returns for odd
 * or broken input, which a full JSON parser would often treat differently.
 */
#include "tools/json_field_scan.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace quillmar::tools {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

TEST(JsonFieldScan, SplitsAnAnswerIntoItsObjectTexts)
{
    // Text that opens with a brace is returned as one object. Otherwise the first and last
    // characters are dropped, so in the unclosed array below the object loses its own closing
    // brace and nothing is found. A stray closing brace before an object is ignored.
    EXPECT_THAT(split_json_objects(""), IsEmpty());
    EXPECT_THAT(split_json_objects("{\"a\":1}"), ElementsAre("{\"a\":1}"));
    EXPECT_THAT(split_json_objects("[{\"a\":1},{\"b\":{\"c\":2}}]"), ElementsAre("{\"a\":1}", "{\"b\":{\"c\":2}}"));
    EXPECT_THAT(split_json_objects("[ {\"a\":1} ,\n {\"b\":2} ]"), ElementsAre("{\"a\":1}", "{\"b\":2}"));
    // Only what lies between the first and the last character is scanned, and braces in strings count.
    EXPECT_THAT(split_json_objects("["), IsEmpty());
    EXPECT_THAT(split_json_objects("[{\"a\":1}"), IsEmpty());
    EXPECT_THAT(split_json_objects("[{\"a\":\"}\"}]"), ElementsAre("{\"a\":\"}"));
    EXPECT_THAT(split_json_objects("[}{\"a\":1}]"), ElementsAre("{\"a\":1}"));
    EXPECT_THAT(split_json_objects("null"), IsEmpty());
    EXPECT_THAT(split_json_objects(" {\"a\":1}"), IsEmpty());
}

TEST(JsonFieldScan, NumberFieldReadsTheRunAfterTheKeyAndSaturates)
{
    // The key must be followed directly by its colon, while blanks after the colon are skipped.
    // The number ends at the first character that cannot belong to it, so 1.5E3 reads as 1, but
    // 1.2.3 is taken whole and rejected. Fractions are cut off and negatives become 0.
    const struct {
        const char* object;
        std::optional<std::uint64_t> expected;
    } rows[] = {
        { "{\"Size\":16777216}", 16777216 },
        { "{\"Size\": \n 42,\"x\":1}", 42 },
        { "{\"Size\":-5}", 0 },
        { "{\"Size\":12.9}", 12 },
        { "{\"Size\":1.5E3}", 1 },
        { "{\"Size\":18446744073709551615}", UINT64_MAX },
        { "{\"Size\":99999999999999999999999}", UINT64_MAX },
        { "{\"Size\":0.5}", 0 },
        { "{\"Size\":-}", std::nullopt },
        { "{\"Size\":1.2.3}", std::nullopt },
        { "{\"Size\":\"12\"}", std::nullopt },
        { "{\"Size\":null}", std::nullopt },
        { "{\"Size\" :12}", std::nullopt },
        { "{\"NoSize\":12}", std::nullopt },
        { "{\"Size\":", std::nullopt },
        // The first occurrence decides, even inside another value.
        { "{\"x\":{\"Size\":3},\"Size\":8}", 3 },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.object);
        EXPECT_EQ(json_number_field(row.object, "Size"), row.expected);
    }
    // Values too small or too large for a double still give 0 or the maximum, not a missing field.
    const std::string tiny = "{\"Size\":0." + std::string(400, '0') + "1}";
    EXPECT_EQ(json_number_field(tiny, "Size"), 0u);
    const std::string huge = "{\"Size\":" + std::string(400, '9') + "}";
    EXPECT_EQ(json_number_field(huge, "Size"), UINT64_MAX);
}

TEST(JsonFieldScan, StringFieldTakesTheTextUpToTheNextQuote)
{
    // Escapes are not understood, so a backslash before a quote stays in the result and the text
    // ends there. An unquoted null comes back as the text "null", and an empty string is a value,
    // not a missing field.
    const struct {
        const char* object;
        std::optional<std::string_view> expected;
    } rows[] = {
        { "{\"FileSystem\":\"NTFS\"}", "NTFS" },
        { "{\"FileSystem\": \"exFAT\" }", "exFAT" },
        { "{\"FileSystem\":\"\"}", "" },
        { "{\"FileSystem\":null}", "null" },
        { "{\"FileSystem\":nul", std::nullopt },
        { "{\"FileSystem\":12}", std::nullopt },
        { "{\"FileSystem\":\"open", std::nullopt },
        { "{\"FileSystem\":\"a\\\"b\"}", "a\\" },
        { "{\"Other\":\"NTFS\"}", std::nullopt },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.object);
        EXPECT_EQ(json_string_field(row.object, "FileSystem"), row.expected);
    }
}

} // namespace
} // namespace quillmar::tools

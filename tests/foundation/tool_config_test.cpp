/*
 * Checks the tool configuration's JSON forms and its two readers. The text reader works on raw
 * text, reports line and column, and refuses repeated keys; the value reader takes JSON that is
 * already parsed and can do neither. Both accept an object or an array in field order, and both
 * leave fields that are not mentioned unset.
 */
#include "foundation/tool_config.h"

#include <gtest/gtest.h>

#include "core/json_parser.h"

namespace quillmar::foundation {
namespace {

TEST(ToolConfig, CompactAndIndentedForms)
{
    ToolConfig config;
    config.fls = "C:\\tools\\fls.exe";
    EXPECT_EQ(serialize_tool_config(config),
        R"({"ddrescue":null,"testdisk":null,"photorec":null,"fls":"C:\\tools\\fls.exe","foremost":null})");
    EXPECT_EQ(serialize_tool_config_pretty(ToolConfig {}),
        "{\n  \"ddrescue\": null,\n  \"testdisk\": null,\n  \"photorec\": null,\n  \"fls\": null,\n"
        "  \"foremost\": null\n}");
    const auto back = deserialize_tool_config(serialize_tool_config_pretty(config));
    ASSERT_TRUE(back.has_value()) << back.error().message;
    EXPECT_EQ(*back, config);
}

TEST(ToolConfig, TextReaderCases)
{
    ToolConfig only_photorec;
    only_photorec.photorec = "5";
    ToolConfig first_two;
    first_two.ddrescue = "d";
    struct Row {
        const char* text;
        std::optional<ToolConfig> expected;
        const char* error;
    };
    // Columns count from 1. In the first duplicate row the second key fills columns 14 to 18, and
    // the error is reported at the colon, column 19. Two nulls are still a duplicate, so a key
    // counts as seen even when it sets nothing. Unknown keys are skipped whatever their type,
    // which is why FLS with a number passes. A short array fills the leading fields, but a sixth
    // element is an error.
    const Row rows[] = {
        { "{}", ToolConfig {}, "" },
        { "[]", ToolConfig {}, "" },
        { " {\"fls\": null, \"other\": [1, {\"x\": 2}]} \n", ToolConfig {}, "" },
        { "{\"photorec\": \"5\"}", only_photorec, "" },
        { "[\"d\", null]", first_two, "" },
        { "{\"fls\": \"a\", \"fls\": \"b\"}", std::nullopt, "duplicate field `fls` at line 1 column 19" },
        { "{\"fls\": null, \"fls\": null}", std::nullopt, "duplicate field `fls`" },
        { "{\"photorec\": 5}", std::nullopt, "invalid type: integer `5`, expected a string at line 1 column 14" },
        { "[null, null, null, null, null, null]", std::nullopt, "trailing characters" },
        { "5", std::nullopt, "invalid type: integer `5`, expected struct ToolConfig at line 1 column 1" },
        { "", std::nullopt, "EOF while parsing a value at line 1 column 0" },
        { "{", std::nullopt, "EOF while parsing an object at line 1 column 1" },
        { "{} x", std::nullopt, "trailing characters at line 1 column 4" },
        { "{\"FLS\": 1}", ToolConfig {}, "" },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        const auto config = deserialize_tool_config(row.text);
        // An empty expected marks a failing row. Its error is searched for as a substring, so a
        // row may leave out the position.
        if (row.expected) {
            ASSERT_TRUE(config.has_value()) << config.error().message;
            EXPECT_EQ(*config, *row.expected);
        } else {
            ASSERT_FALSE(config.has_value());
            EXPECT_NE(config.error().message.find(row.error), std::string::npos) << config.error().message;
        }
    }
    // The nesting sits under an unknown key, so the depth limit also applies to values that are
    // skipped. The brackets are balanced, which leaves depth as the only reason to fail.
    const std::string deep = "{\"x\":" + std::string(200, '[') + std::string(200, ']') + "}";
    const auto too_deep = deserialize_tool_config(deep);
    ASSERT_FALSE(too_deep.has_value());
    EXPECT_NE(too_deep.error().message.find("recursion limit exceeded"), std::string::npos);
}

TEST(ToolConfig, ValueReaderTakesLastOfRepeatedKeyAndRejectsLongArrays)
{
    // The text reader refuses the same input; here the later value, b, wins.
    const auto repeated = deserialize_tool_config_value(*core::parse_json(R"({"fls":"a","fls":"b"})"));
    ASSERT_TRUE(repeated.has_value());
    EXPECT_EQ(repeated->fls, "b");

    // Six elements fail even though all are null, with a message about length where the text
    // reader speaks of trailing characters.
    const auto six = deserialize_tool_config_value(*core::parse_json("[null,null,null,null,null,null]"));
    ASSERT_FALSE(six.has_value());
    EXPECT_EQ(six.error().message, "invalid length 6, expected fewer elements in array");

    const auto scalar = deserialize_tool_config_value(core::Json(true));
    ASSERT_FALSE(scalar.has_value());
    EXPECT_EQ(scalar.error().message, "invalid type: boolean `true`, expected struct ToolConfig");

    // Position decides the field: b is second and lands in testdisk, and the three missing
    // elements are no error.
    const auto array = visit_tool_config_seq(*core::parse_json(R"(["a","b"])"));
    ASSERT_TRUE(array.has_value());
    EXPECT_EQ(array->testdisk, "b");
}

} // namespace
} // namespace quillmar::foundation

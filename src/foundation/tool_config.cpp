// ToolConfig and its JSON forms.
#include "foundation/tool_config.h"

#include <array>

#include "core/json_parser.h"
#include "core/json_read.h"
#include "core/json_writer.h"

namespace quillmar::foundation {

using core::Json;
using core::Result;

using ToolPath = std::optional<std::string> ToolConfig::*;

// Converts ToolConfig to and from JSON, with two separate readers: one works on raw text through
// JsonParser, the other on an already parsed value through the shared record helpers. Writing and
// text reading are both driven by one table that pairs each key with a pointer to its member, so
// no code is repeated per tool. The value reader has a table of its own, which has to agree with
// the first in keys and order.
struct ToolKey {
    std::string_view key;
    ToolPath field;
};

// The row order matters three times: it is the order in which keys are written, the meaning of
// each position in the array form, and the index into the duplicate flags. Reordering rows changes
// how an existing array is read.
static constexpr std::array<ToolKey, 5> tool_keys { {
    { "ddrescue", &ToolConfig::ddrescue },
    { "testdisk", &ToolConfig::testdisk },
    { "photorec", &ToolConfig::photorec },
    { "fls", &ToolConfig::fls },
    { "foremost", &ToolConfig::foremost },
} };

static constexpr std::string_view struct_name = "ToolConfig";

static std::string write_tool_config(const ToolConfig& config, core::JsonWriter::Style style)
{
    std::string text;
    core::JsonWriter out(text, style);
    out.begin_object();
    for (const ToolKey& tool : tool_keys)
        out.optional_string_field(tool.key, config.*tool.field, core::WhenAbsent::WriteNull);
    out.end_object();
    return text;
}

std::string serialize_tool_config(const ToolConfig& config)
{
    return write_tool_config(config, core::JsonWriter::Style::Compact);
}

std::string serialize_tool_config_pretty(const ToolConfig& config)
{
    return write_tool_config(config, core::JsonWriter::Style::Indented);
}

static const ToolKey* find_tool_key(std::string_view key)
{
    for (const ToolKey& tool : tool_keys)
        if (tool.key == key)
            return &tool;
    return nullptr;
}

// The text reader sees members in text order, so unlike the value reader it can tell a repeated key.
Result<ToolConfig> deserialize_tool_config(std::string_view text)
{
    core::JsonParser parser(text);
    ToolConfig config;
    // Reads one value into the given member. The type error comes from a helper that knows no text
    // position, so its message is passed through the parser to gain one.
    const auto read_field = [&](ToolPath field) -> Result<void> {
        const Json value = TRY(parser.parse_value());
        auto path = core::read_json_optional_string(value);
        if (!path)
            return core::fail(parser.error_here(path.error().message));
        config.*field = std::move(*path);
        return {};
    };

    const char start = TRY(parser.peek_value_start());
    if (start == '{') {
        TRY_VOID(parser.begin_object());
        // Kept apart from the values because null is a legal value: in {"fls":null,"fls":"x"} the
        // member is still empty at the second key, yet the key is a repeat.
        std::array<bool, tool_keys.size()> seen {};
        while (auto key = TRY(parser.next_key())) {
            const ToolKey* tool = find_tool_key(*key);
            if (tool == nullptr) {
                TRY_VOID(parser.skip_value());
                continue;
            }
            // The pointer's distance from the table start is the row number, for example 2 for
            // "photorec".
            const auto index = static_cast<std::size_t>(tool - tool_keys.data());
            if (seen[index])
                return core::fail(parser.error_here(core::json_duplicate_field(tool->key).message));
            seen[index] = true;
            TRY_VOID(read_field(tool->field));
        }
    } else if (start == '[') {
        TRY_VOID(parser.begin_array());
        std::size_t index = 0;
        // A short array is accepted: ["a","b"] sets ddrescue and testdisk and leaves the other
        // three empty. A sixth element fails before it is parsed.
        while (TRY(parser.has_next_element())) {
            if (index == tool_keys.size())
                return core::fail(parser.error_here("trailing characters"));
            TRY_VOID(read_field(tool_keys[index++].field));
        }
    } else {
        // The value is parsed in full so that the error can name what was found in place of the
        // record.
        const Json value = TRY(parser.parse_value());
        return core::fail(
            parser.error_here(core::json_invalid_type(value, core::json_struct_expectation(struct_name)).message));
    }
    // Without this, text following a complete record would be accepted.
    TRY_VOID(parser.finish());
    return config;
}

using core::read_json_member;

// Keep these rows in step with tool_keys, so that an object or array means the same to both
// readers.
static const std::array<core::JsonField<ToolConfig>, 5> tool_config_fields { {
    { "ddrescue", false, read_json_member<&ToolConfig::ddrescue> },
    { "testdisk", false, read_json_member<&ToolConfig::testdisk> },
    { "photorec", false, read_json_member<&ToolConfig::photorec> },
    { "fls", false, read_json_member<&ToolConfig::fls> },
    { "foremost", false, read_json_member<&ToolConfig::foremost> },
} };

// Every field may be absent, so an empty array or object is the default record.
static constexpr core::JsonRecordShape tool_config_shape { struct_name, 0 };

Result<ToolConfig> visit_tool_config_seq(const Json& array)
{
    return core::read_json_record_array<ToolConfig>(array, tool_config_shape, tool_config_fields);
}

Result<ToolConfig> deserialize_tool_config_value(const Json& value)
{
    return core::read_json_record<ToolConfig>(value, tool_config_shape, tool_config_fields);
}

} // namespace quillmar::foundation

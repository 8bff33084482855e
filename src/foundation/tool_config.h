// ToolConfig: the paths of the five external recovery tools; the whole content of config.json, the result of
// get_config and the argument of save_config.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/json.h"
#include "core/result.h"

namespace quillmar::foundation {

/// Every field empty is the default record.
struct ToolConfig {
    std::optional<std::string> ddrescue;
    std::optional<std::string> testdisk;
    std::optional<std::string> photorec;
    std::optional<std::string> fls;
    std::optional<std::string> foremost;

    bool operator==(const ToolConfig&) const = default;
};

/// Compact JSON: all five keys in field order, an empty field as null.
[[nodiscard]] std::string serialize_tool_config(const ToolConfig& config);

/// Indented JSON as config.json holds it: "{", one two-space-indented line per key, "}" with no line break after.
[[nodiscard]] std::string serialize_tool_config_pretty(const ToolConfig& config);

/// Reads config.json text: an object (a known key twice is "duplicate field", unknown keys skipped whatever
/// they hold) or an array of up to five elements; null or a string per field; nothing but white space after.
/// Errors carry the line and column.
[[nodiscard]] core::Result<ToolConfig> deserialize_tool_config(std::string_view text);

/// Reads the parsed save_config argument: an object (known keys null or string, others skipped) or an array.
[[nodiscard]] core::Result<ToolConfig> deserialize_tool_config_value(const core::Json& value);

/// Reads the array form of the parsed argument: up to five elements; more fail.
[[nodiscard]] core::Result<ToolConfig> visit_tool_config_seq(const core::Json& array);

} // namespace quillmar::foundation

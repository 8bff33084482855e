// The parsed JSON value type. Objects keep their keys in ascending byte order and hold each key once (the last
// value of a repeated key), which is the order in which the strict readers meet members.
#pragma once

#include <optional>

#include <nlohmann/json.hpp>

namespace quillmar::core {

using Json = nlohmann::json;

/// The value, or null when none.
template <typename T> [[nodiscard]] Json json_or_null(const std::optional<T>& value)
{
    return value ? Json(*value) : Json(nullptr);
}

} // namespace quillmar::core

// What a command body gives back: compact JSON text that resolves the call, or one plain text that rejects it;
// and the prepared body that the dispatcher runs on the main thread or on the blocking pool.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json_writer.h"
#include "core/result.h"
#include "foundation/app_error.h"

namespace quillmar::commands {

/// The JSON text of the answer, or the rejection text.
using CommandAnswer = core::Expected<std::string, std::string>;

/// A command with its arguments decoded, ready to run.
using CommandBody = std::function<CommandAnswer()>;

/// The body, or the rejection text of an argument that could not be decoded.
using PreparedCommand = core::Expected<CommandBody, std::string>;

[[nodiscard]] inline CommandAnswer answer_null()
{
    return std::string("null");
}

[[nodiscard]] CommandAnswer answer_text(std::string_view text);

/// The text, or null when there is none.
[[nodiscard]] CommandAnswer answer_optional_text(const std::optional<std::string>& text);

[[nodiscard]] CommandAnswer answer_bool(bool flag);

[[nodiscard]] CommandAnswer answer_unsigned(std::uint64_t number);

/// The display text of the error as the rejection.
[[nodiscard]] inline CommandAnswer reject_app_error(const foundation::AppError& error)
{
    return core::failure(foundation::fmt_app_error(error));
}

/// A JSON array of the records, each written by write in the given order.
template <typename Record, typename Write>
[[nodiscard]] CommandAnswer answer_array(const std::vector<Record>& records, Write write)
{
    std::string text;
    core::JsonWriter out(text);
    out.begin_array();
    for (const Record& record : records)
        write(out, record);
    out.end_array();
    return text;
}

} // namespace quillmar::commands

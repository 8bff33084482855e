// Reading a call's arguments by their camelCase keys into the types of the command table: text, int64, uint64,
// uint32, bool, any JSON value and the request records, each required or optional (absent and null both give no
// value). A failure is the dispatcher's invalid-argument text, naming the key and the command.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/json.h"
#include "core/result.h"

namespace quillmar::commands {

/// A decoded argument, or the text that rejects the call.
template <typename T> using Decoded = core::Expected<T, std::string>;

class CommandArgs {
public:
    /// arguments is the call's argument object; anything but an object holds no keys.
    CommandArgs(std::string_view command, const core::Json& arguments)
        : m_command(command)
        , m_arguments(arguments)
    {
    }

    [[nodiscard]] Decoded<std::string> text(std::string_view key) const;
    [[nodiscard]] Decoded<std::optional<std::string>> optional_text(std::string_view key) const;
    [[nodiscard]] Decoded<std::int64_t> int64(std::string_view key) const;
    [[nodiscard]] Decoded<std::optional<std::int64_t>> optional_int64(std::string_view key) const;
    [[nodiscard]] Decoded<std::uint64_t> uint64(std::string_view key) const;
    [[nodiscard]] Decoded<std::optional<std::uint64_t>> optional_uint64(std::string_view key) const;
    [[nodiscard]] Decoded<std::uint32_t> uint32(std::string_view key) const;
    [[nodiscard]] Decoded<std::optional<bool>> optional_bool(std::string_view key) const;
    /// Any value, null included; only an absent key fails.
    [[nodiscard]] Decoded<core::Json> json(std::string_view key) const;

    /// A record read by its reader (deserialize_start_scan_request, ...); the reader's error text names the problem.
    template <typename Record>
    [[nodiscard]] Decoded<Record> record(std::string_view key, core::Result<Record> (*reader)(const core::Json&)) const
    {
        const core::Json* value = TRY(required_value(key));
        auto read = reader(*value);
        if (!read)
            return core::failure(invalid(key, read.error()));
        return std::move(*read);
    }

private:
    /// The value at key, or the missing-argument text when the key is absent (a null is the reader's to refuse).
    [[nodiscard]] Decoded<const core::Json*> required_value(std::string_view key) const;
    /// The value at key; null when absent or null.
    [[nodiscard]] const core::Json* optional_value(std::string_view key) const;
    [[nodiscard]] std::string invalid(std::string_view key, const core::Error& error) const;

    template <typename T>
    [[nodiscard]] Decoded<T> read_required(std::string_view key, core::Result<T> (*reader)(const core::Json&)) const;
    template <typename T>
    [[nodiscard]] Decoded<std::optional<T>> read_optional(
        std::string_view key, core::Result<T> (*reader)(const core::Json&)) const;

    std::string_view m_command;
    const core::Json& m_arguments;
};

} // namespace quillmar::commands

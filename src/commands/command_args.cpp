// Argument reading over the strict JSON readers of core.
#include "commands/command_args.h"

#include "commands/bridge_texts.h"
#include "core/json_read.h"

namespace quillmar::commands {

// Finds an argument by key, passes it to a strict core reader and turns a failure of either step
// into rejection text. The typed getters differ only in the reader they name and in whether they
// go through read_required or read_optional. The object keeps a view of the command name and a
// reference to the arguments, so both must outlive it, and the pointers returned by the two
// lookups point into those arguments.
Decoded<const core::Json*> CommandArgs::required_value(std::string_view key) const
{
    if (m_arguments.is_object()) {
        const auto found = m_arguments.find(key);
        if (found != m_arguments.end())
            return &*found;
    }
    return core::failure(missing_argument_text(m_command, key));
}

const core::Json* CommandArgs::optional_value(std::string_view key) const
{
    if (!m_arguments.is_object())
        return nullptr;
    const auto found = m_arguments.find(key);
    // With {"key": null} this gives no value, while required_value returns the null itself and
    // leaves it to the reader.
    if (found == m_arguments.end() || found->is_null())
        return nullptr;
    return &*found;
}

std::string CommandArgs::invalid(std::string_view key, const core::Error& error) const
{
    return invalid_argument_text(m_command, key, error.message);
}

// Defined in this source file, so only code here can instantiate it; record() in the header
// repeats the same steps for the request records.
template <typename T>
Decoded<T> CommandArgs::read_required(std::string_view key, core::Result<T> (*reader)(const core::Json&)) const
{
    const core::Json* value = TRY(required_value(key));
    auto read = reader(*value);
    if (!read)
        return core::failure(invalid(key, read.error()));
    // The reader's result carries a core::Error and Decoded carries a string, so the value is
    // moved out of one into the other.
    return std::move(*read);
}

template <typename T>
Decoded<std::optional<T>> CommandArgs::read_optional(
    std::string_view key, core::Result<T> (*reader)(const core::Json&)) const
{
    const core::Json* value = optional_value(key);
    // Absence is a success holding an empty optional; a present value of the wrong type still
    // rejects the call.
    if (value == nullptr)
        return std::optional<T> {};
    auto read = reader(*value);
    if (!read)
        return core::failure(invalid(key, read.error()));
    return std::optional<T>(std::move(*read));
}

Decoded<std::string> CommandArgs::text(std::string_view key) const
{
    return read_required(key, &core::read_json_string);
}

Decoded<std::optional<std::string>> CommandArgs::optional_text(std::string_view key) const
{
    return read_optional(key, &core::read_json_string);
}

Decoded<std::int64_t> CommandArgs::int64(std::string_view key) const
{
    return read_required(key, &core::read_json_i64);
}

Decoded<std::optional<std::int64_t>> CommandArgs::optional_int64(std::string_view key) const
{
    return read_optional(key, &core::read_json_i64);
}

Decoded<std::uint64_t> CommandArgs::uint64(std::string_view key) const
{
    return read_required(key, &core::read_json_u64);
}

Decoded<std::optional<std::uint64_t>> CommandArgs::optional_uint64(std::string_view key) const
{
    return read_optional(key, &core::read_json_u64);
}

Decoded<std::uint32_t> CommandArgs::uint32(std::string_view key) const
{
    return read_required(key, &core::read_json_u32);
}

Decoded<std::optional<bool>> CommandArgs::optional_bool(std::string_view key) const
{
    return read_optional(key, &core::read_json_bool);
}

Decoded<core::Json> CommandArgs::json(std::string_view key) const
{
    const core::Json* value = TRY(required_value(key));
    // Copies the value, so the result does not depend on the call's arguments staying alive.
    return *value;
}

} // namespace quillmar::commands

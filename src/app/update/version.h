// Versions of the program and of its installers: "major.minor[.patch]" triples, and the installer file names that
// carry one ("Quillmar_Setup_2.1.0.exe", "quillmar-2.1.0-setup.exe" ...).
#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quillmar::app {

/// The running program's version, the one the update check compares with.
inline constexpr std::string_view current_version = "1.0.0";

struct Version {
    std::uint32_t major { 0 };
    std::uint32_t minor { 0 };
    std::uint32_t patch { 0 };
    auto operator<=>(const Version&) const = default;
};

/// "1.2.3" and "1.2.3.4" read as 1.2.3, "1.2" as 1.2.0; each part unsigned decimal (one leading '+' allowed) up to
/// 2^32 - 1. None for "1", "1..2", "-1.0", " 1.0" and the like.
[[nodiscard]] std::optional<Version> parse_version(std::string_view text);

/// The version text between prefix and suffix of an installer name (letter case ignored), unchanged; none when the
/// name has none of the four forms or the part between is no version.
[[nodiscard]] std::optional<std::string> version_from_installer_name(std::string_view name);

} // namespace quillmar::app

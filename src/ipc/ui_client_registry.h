// The registry of desktop instances that use the service: "service_ui_clients.txt" in the application-data folder,
// one decimal process id per line. Several instances update it, each under a lock file beside it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace quillmar::ipc {

inline constexpr std::string_view ui_clients_file_name = "service_ui_clients.txt";

/// app_data_dir() joined with "service_ui_clients.txt".
[[nodiscard]] std::filesystem::path default_ui_clients_file();

/// The ids of the text in order: lines split at "\n" (a "\r" before it dropped), white space trimmed, every line
/// that is a decimal u32 with an optional leading "+" kept, every other line skipped.
[[nodiscard]] std::vector<std::uint32_t> parse_ui_clients(std::string_view text);

/// The ids as decimal texts joined by "\n", with no newline after the last.
[[nodiscard]] std::string format_ui_clients(const std::vector<std::uint32_t>& ids);

/// The ids of the file; a missing or unreadable file is an empty list.
[[nodiscard]] std::vector<std::uint32_t> read_ui_clients(const std::filesystem::path& file);

/// Writes the ids, replacing the file as a whole (its folder is created when missing); an empty list removes the
/// file. Failures are ignored.
void write_ui_clients(const std::filesystem::path& file, const std::vector<std::uint32_t>& ids);

/// The ids for which alive answers true, in the same order.
[[nodiscard]] std::vector<std::uint32_t> prune_dead_ui_clients(
    const std::vector<std::uint32_t>& ids, const std::function<bool(std::uint32_t)>& alive);

/// Reads the ids, lets change edit them and writes them back, all while holding the lock file beside the file
/// ("service_ui_clients.txt.lock"), so that updates by other instances are not lost. When the lock cannot be
/// taken the update still runs, as it would without any lock. Returns the list as written.
std::vector<std::uint32_t> update_ui_clients(
    const std::filesystem::path& file, const std::function<void(std::vector<std::uint32_t>&)>& change);

} // namespace quillmar::ipc

// Facts about processes: this process's id and elevation, and whether another process still lives.
#pragma once

#include <cstdint>
#include <optional>

namespace quillmar::platform {

/// The id of the running process.
[[nodiscard]] std::uint32_t current_process_id();

/// The effective user id of the running process.
[[nodiscard]] std::uint32_t current_user_id();

/// True when the running process has administrator rights (its effective user is root), or what a test set with
/// set_process_elevated_override.
[[nodiscard]] bool process_is_elevated();

/// Makes process_is_elevated answer elevated in this process (none: ask the system again). For tests, which run as
/// root and must also see the unprivileged paths.
void set_process_elevated_override(std::optional<bool> elevated);

/// True when a process with this id exists, whoever owns it. A reused id counts as alive; 0 never does.
[[nodiscard]] bool process_alive(std::uint32_t process_id);

} // namespace quillmar::platform

// Queries answered by a hidden child process: its standard output, decoded and trimmed, within a time limit. A
// query is best effort: whatever goes wrong gives no answer, and nothing is logged.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillmar::devices {

struct QueryCommand {
    std::string program;
    std::vector<std::string> arguments;
};

/// The limit of the list queries.
inline constexpr std::chrono::milliseconds list_query_limit { 8000 };

/// The limit of the blocking form: generous, so that only a hung child reaches it.
inline constexpr std::chrono::milliseconds blocking_query_limit { 120000 };

/// Both output streams captured. The answer text when the child exits with code 0 within limit; none when it
/// cannot start, fails, exits otherwise, or outlives the limit (its whole process group is then killed and
/// reaped, so nothing is left running).
[[nodiscard]] std::optional<std::string> run_hidden_query(const QueryCommand& command, std::chrono::milliseconds limit);

struct BlockingAnswer {
    std::uint32_t exit_code { 0 }; ///< 128 + the signal number for a child ended by a signal
    std::string text;
};

/// Standard output captured, standard error discarded, standard input empty. The exit code with the answer text;
/// none when the child cannot start or outlives limit (killed and reaped as above).
[[nodiscard]] std::optional<BlockingAnswer> run_hidden_blocking(
    const QueryCommand& command, std::chrono::milliseconds limit = blocking_query_limit);

/// Raw output as answer text: ill-formed UTF-8 replaced by U+FFFD, White_Space trimmed at both ends.
[[nodiscard]] std::string decode_answer(std::string_view raw);

} // namespace quillmar::devices

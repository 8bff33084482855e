// A scan task's id as the program makes them: one plain name, which every folder made for a task is named by.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace quillmar::core {

/// A text checked to be a task id; the only thing a path is made from for a task, so an id read from outside (a
/// scan file, a page command) can name no other folder.
class TaskId {
public:
    /// Longest id, in bytes. The program's own ids (version 4 UUID texts) have 36.
    static constexpr std::size_t max_length_bytes = 64;

    /// text when it is 1 to 64 ASCII lower-case letters, digits and hyphens: one plain name, never "", "." or "..",
    /// no separator, nothing a file system or a terminal reads otherwise. None for anything else.
    [[nodiscard]] static std::optional<TaskId> parse(std::string_view text);

    const std::string& text() const { return m_text; }

    friend bool operator==(const TaskId&, const TaskId&) = default;

private:
    explicit TaskId(std::string text)
        : m_text(std::move(text))
    {
    }

    std::string m_text;
};

} // namespace quillmar::core

// AppError: the error type of the task, index and command code. Each variant has a fixed English display text,
// which the commands pass to the page, and a debug form for log lines.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/result.h"

namespace quillmar::foundation {

/// An operating-system I/O failure: its kind, the OS error number when there is one, and the message.
struct IoError {
    core::ErrorCode kind { core::ErrorCode::Io };
    std::optional<int> os_code;
    std::string message;
};

/// A picture codec failure (decoding or encoding a preview image).
struct ImageError {
    std::string message;
};

class AppError {
public:
    enum class Kind { Io, Image, TaskNotFound, FileNotFound, InvalidSource, ToolNotFound, Cancelled, Other };

    static AppError io(IoError error);
    /// An I/O failure passed up from code that returns core::Error.
    static AppError io(const core::Error& error);
    static AppError image(ImageError error);
    static AppError task_not_found(std::string task_id);
    static AppError file_not_found(std::int64_t file_id);
    static AppError invalid_source(std::string reason);
    static AppError tool_not_found(std::string what);
    static AppError cancelled();
    static AppError other(std::string text);

    Kind kind() const { return m_kind; }
    /// The text payload of TaskNotFound, InvalidSource, ToolNotFound and Other; the message of Io and Image.
    const std::string& text() const { return m_text; }
    std::int64_t file_id() const { return m_file_id; }
    const std::optional<IoError>& io_error() const { return m_io; }

private:
    AppError(Kind kind, std::string text)
        : m_kind(kind)
        , m_text(std::move(text))
    {
    }

    Kind m_kind;
    std::string m_text;
    std::int64_t m_file_id { 0 };
    std::optional<IoError> m_io;
};

template <typename T> using AppResult = core::Expected<T, AppError>;

/// The display text: "io error: {}", "image error: {}", "task not found: {}", "file not found: {}",
/// "invalid source: {}", "tool not found: {}", "scan cancelled", or Other's text unchanged.
[[nodiscard]] std::string fmt_app_error(const AppError& error);

/// The variant's name, then for all but Cancelled its payload's debug form in parentheses:
/// TaskNotFound("abc"), FileNotFound(-1), Io(Os { code: 2, kind: NotFound, message: "..." }), Cancelled.
[[nodiscard]] std::string fmt_app_error_debug(const AppError& error);

/// The display text of an I/O error: its message, with " (os error N)" when it carries an OS error number.
[[nodiscard]] std::string fmt_io_error(const IoError& error);

} // namespace quillmar::foundation

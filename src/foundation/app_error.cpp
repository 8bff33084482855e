// AppError and its display and debug forms.
#include "foundation/app_error.h"

#include <fmt/format.h>

#include "core/debug_text.h"

namespace quillmar::foundation {

// Builds the application's error values and renders them as text for display and for debugging.
// Each factory fixes a kind and fills what that kind needs, if anything: a text, the file id for a
// missing file, or for I/O errors the full IoError beside its message. The two formatters switch
// on the kind and read the same fields back, so a new kind needs a factory and a case in both.
// Their Io branches rely on helpers that show an OS code when there is one.
AppError AppError::io(IoError error)
{
    AppError app_error(Kind::Io, error.message);
    // The message was copied into the text above, so the whole error can be moved now; the reverse
    // order would copy a moved-from string.
    app_error.m_io = std::move(error);
    return app_error;
}

// No OS code is passed on, so the display form has no suffix and the debug form is the Custom one.
AppError AppError::io(const core::Error& error)
{
    return io(IoError { error.code, std::nullopt, error.message });
}

AppError AppError::image(ImageError error)
{
    return AppError(Kind::Image, std::move(error.message));
}

AppError AppError::task_not_found(std::string task_id)
{
    return AppError(Kind::TaskNotFound, std::move(task_id));
}

AppError AppError::file_not_found(std::int64_t file_id)
{
    // The text stays empty, as both formatters print the id for this kind.
    AppError error(Kind::FileNotFound, {});
    error.m_file_id = file_id;
    return error;
}

AppError AppError::invalid_source(std::string reason)
{
    return AppError(Kind::InvalidSource, std::move(reason));
}

AppError AppError::tool_not_found(std::string what)
{
    return AppError(Kind::ToolNotFound, std::move(what));
}

AppError AppError::cancelled()
{
    return AppError(Kind::Cancelled, {});
}

AppError AppError::other(std::string text)
{
    return AppError(Kind::Other, std::move(text));
}

std::string fmt_io_error(const IoError& error)
{
    // Message "denied" with code 5 becomes "denied (os error 5)".
    if (error.os_code)
        return fmt::format("{} (os error {})", error.message, *error.os_code);
    return error.message;
}

// The I/O error kinds by the names the debug form shows.
static const char* io_kind_name(core::ErrorCode code)
{
    switch (code) {
    case core::ErrorCode::NotFound:
        return "NotFound";
    case core::ErrorCode::AccessDenied:
        return "PermissionDenied";
    case core::ErrorCode::TimedOut:
        return "TimedOut";
    case core::ErrorCode::InvalidArgument:
        return "InvalidInput";
    case core::ErrorCode::Truncated:
        return "UnexpectedEof";
    case core::ErrorCode::Unsupported:
        return "Unsupported";
    // Three codes share one name here and four share Other below, so the debug text does not lead
    // back to a single code.
    case core::ErrorCode::InvalidJson:
    case core::ErrorCode::Corrupt:
    case core::ErrorCode::BadSignature:
        return "InvalidData";
    case core::ErrorCode::Cancelled:
        return "Interrupted";
    case core::ErrorCode::Busy:
        return "ResourceBusy";
    case core::ErrorCode::AlreadyExists:
        return "AlreadyExists";
    case core::ErrorCode::NoSpace:
        return "StorageFull";
    case core::ErrorCode::OutOfRange:
    case core::ErrorCode::Overflow:
    case core::ErrorCode::Cycle:
    case core::ErrorCode::Io:
        return "Other";
    }
    // Reached only by a value that has no case above; without a default label, compilers can warn
    // when a new code is left out.
    return "Other";
}

static std::string debug_io_error(const IoError& error)
{
    // Doubled braces print as single ones in fmt. Code 5 with AccessDenied gives text that starts
    // Os { code: 5, kind: PermissionDenied.
    if (error.os_code)
        return fmt::format("Os {{ code: {}, kind: {}, message: {} }}", *error.os_code, io_kind_name(error.kind),
            core::debug_quoted(error.message));
    return fmt::format("Custom {{ kind: {}, error: {} }}", io_kind_name(error.kind), core::debug_quoted(error.message));
}

std::string fmt_app_error(const AppError& error)
{
    switch (error.kind()) {
    case AppError::Kind::Io:
        // The plain text stands in when no IoError is attached.
        return "io error: " + (error.io_error() ? fmt_io_error(*error.io_error()) : error.text());
    case AppError::Kind::Image:
        return "image error: " + error.text();
    case AppError::Kind::TaskNotFound:
        return "task not found: " + error.text();
    case AppError::Kind::FileNotFound:
        return fmt::format("file not found: {}", error.file_id());
    case AppError::Kind::InvalidSource:
        return "invalid source: " + error.text();
    case AppError::Kind::ToolNotFound:
        return "tool not found: " + error.text();
    case AppError::Kind::Cancelled:
        return "scan cancelled";
    case AppError::Kind::Other:
        return error.text();
    }
    return error.text();
}

// The shape is the kind's name with its content in parentheses: file id 42 gives FileNotFound(42),
// while texts go through debug_quoted.
std::string fmt_app_error_debug(const AppError& error)
{
    switch (error.kind()) {
    case AppError::Kind::Io:
        return fmt::format(
            "Io({})", error.io_error() ? debug_io_error(*error.io_error()) : core::debug_quoted(error.text()));
    case AppError::Kind::Image:
        return fmt::format("Image({})", core::debug_quoted(error.text()));
    case AppError::Kind::TaskNotFound:
        return fmt::format("TaskNotFound({})", core::debug_quoted(error.text()));
    case AppError::Kind::FileNotFound:
        return fmt::format("FileNotFound({})", error.file_id());
    case AppError::Kind::InvalidSource:
        return fmt::format("InvalidSource({})", core::debug_quoted(error.text()));
    case AppError::Kind::ToolNotFound:
        return fmt::format("ToolNotFound({})", core::debug_quoted(error.text()));
    case AppError::Kind::Cancelled:
        return "Cancelled";
    case AppError::Kind::Other:
        return fmt::format("Other({})", core::debug_quoted(error.text()));
    }
    return "Other";
}

} // namespace quillmar::foundation

/*
 * Checks the two text forms of an application error: the plain message and the debug form, which
 * names the variant and quotes its payload. A single table pairs errors with both strings, and one
 * loop compares them.
 */
#include "foundation/app_error.h"

#include <gtest/gtest.h>

namespace quillmar::foundation {
namespace {

TEST(AppError, DisplayAndDebugForms)
{
    struct Row {
        AppError error;
        const char* display;
        const char* debug;
    };
    // An I/O error with a system code shows that code in both forms. One without it takes the
    // Custom shape, where the code Io is printed as kind Other. Quotes inside a payload are
    // escaped in the debug form only.
    const Row rows[] = {
        { AppError::io(IoError { core::ErrorCode::NotFound, 2, "No such file or directory" }),
            "io error: No such file or directory (os error 2)",
            "Io(Os { code: 2, kind: NotFound, message: \"No such file or directory\" })" },
        { AppError::io(core::Error { core::ErrorCode::Io, "short read" }), "io error: short read",
            "Io(Custom { kind: Other, error: \"short read\" })" },
        { AppError::image(ImageError { "bad PNG" }), "image error: bad PNG", "Image(\"bad PNG\")" },
        { AppError::task_not_found("abc"), "task not found: abc", "TaskNotFound(\"abc\")" },
        { AppError::file_not_found(-1), "file not found: -1", "FileNotFound(-1)" },
        { AppError::invalid_source("no \"x\""), "invalid source: no \"x\"", "InvalidSource(\"no \\\"x\\\"\")" },
        { AppError::tool_not_found("fls"), "tool not found: fls", "ToolNotFound(\"fls\")" },
        { AppError::cancelled(), "scan cancelled", "Cancelled" },
        { AppError::other("Plain text."), "Plain text.", "Other(\"Plain text.\")" },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.display);
        EXPECT_EQ(fmt_app_error(row.error), row.display);
        EXPECT_EQ(fmt_app_error_debug(row.error), row.debug);
    }
}

} // namespace
} // namespace quillmar::foundation

// Result<T> and the error value every fallible function returns, plus the TRY macros that propagate it.
#pragma once

#include <string>
#include <string_view>
#include <utility>

#include <tl/expected.hpp>

namespace quillmar::core {

/// Kinds of failure. Decoders pick the kind that says what was wrong with the bytes; boundaries above them map
/// kinds onto their own error types.
enum class ErrorCode {
    Truncated, ///< the input ends before a structure it announces
    BadSignature, ///< a magic number or marker does not match
    OutOfRange, ///< a value or offset lies outside what its scope allows
    Overflow, ///< arithmetic on input values would overflow
    Cycle, ///< a walk along on-disk links came back to where it was
    Corrupt, ///< a structure is internally inconsistent
    Io, ///< the operating system reported an I/O failure
    NotFound, ///< a named thing does not exist
    AccessDenied, ///< the operating system refused access
    InvalidArgument, ///< a caller passed a value the function does not take
    InvalidJson, ///< JSON text or a JSON value does not have the required shape
    Unsupported, ///< a valid input that this code does not handle
    TimedOut, ///< a time limit passed before an answer came
    Cancelled, ///< the work was stopped on request
    Busy, ///< a resource was held by someone else and the caller chose not to wait
    AlreadyExists, ///< something already stands where a new one was to be made
    NoSpace, ///< the place written to has no room left: full, over quota, or the file too large for it
};

/// One failure: its kind and a message that says where and what, with numbers.
struct Error {
    ErrorCode code;
    std::string message;
};

template <typename T> using Result = tl::expected<T, Error>;

/// A value or an error of another type, for boundaries whose contract names their own error (AppError).
template <typename T, typename E> using Expected = tl::expected<T, E>;

/// The error side of an Expected<T, E>.
template <typename E> [[nodiscard]] tl::unexpected<E> failure(E error)
{
    return tl::make_unexpected(std::move(error));
}

/// The error side of a Result, for `return fail(...)` in any function returning Result<T>.
[[nodiscard]] inline tl::unexpected<Error> fail(ErrorCode code, std::string message)
{
    return tl::make_unexpected(Error { code, std::move(message) });
}

[[nodiscard]] inline tl::unexpected<Error> fail(Error error)
{
    return tl::make_unexpected(std::move(error));
}

/// The error with where it happened put in front of its message ("file record 42: " + message), its code kept.
/// Callers build the place text only once something has failed.
[[nodiscard]] inline Error in_context(std::string_view where, Error error)
{
    error.message.insert(0, std::string(where) + ": ");
    return error;
}

} // namespace quillmar::core

/// Evaluates a Result expression; on error returns it from the enclosing function, otherwise yields the value.
#define TRY(expression)                                                                                                \
    __extension__({                                                                                                    \
        auto _try_result = (expression);                                                                               \
        if (!_try_result.has_value())                                                                                  \
            return ::tl::make_unexpected(std::move(_try_result.error()));                                              \
        *std::move(_try_result);                                                                                       \
    })

/// As TRY, for a Result<void>.
#define TRY_VOID(expression)                                                                                           \
    do {                                                                                                               \
        auto _try_result = (expression);                                                                               \
        if (!_try_result.has_value())                                                                                  \
            return ::tl::make_unexpected(std::move(_try_result.error()));                                              \
    } while (false)

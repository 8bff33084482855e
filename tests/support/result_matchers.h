// GoogleTest matchers for Result values: EXPECT_THAT(result, IsError(ErrorCode::Truncated)).
#pragma once

#include <string>

#include <gmock/gmock.h>

#include "core/result.h"

namespace quillmar::testing {

// GoogleMock matchers that check a Result and tell result_listener what it held instead. The error
// matchers return early when there is a value, because error() is only meaningful without one;
// IsOk reads the error only in its failing branch.
MATCHER_P(IsError, code, "is an error of the given code")
{
    if (arg.has_value()) {
        *result_listener << "which holds a value";
        return false;
    }
    *result_listener << "whose message is \"" << arg.error().message << "\"";
    return arg.error().code == code;
}

MATCHER_P2(IsErrorWith, code, substring, "is an error of the given code whose message holds the text")
{
    if (arg.has_value()) {
        *result_listener << "which holds a value";
        return false;
    }
    *result_listener << "whose message is \"" << arg.error().message << "\"";
    // Both conditions must hold. The text may stand anywhere in the message, and find is
    // case-sensitive.
    return arg.error().code == code && arg.error().message.find(substring) != std::string::npos;
}

MATCHER(IsOk, "holds a value")
{
    if (!arg.has_value()) {
        *result_listener << "whose error is \"" << arg.error().message << "\"";
        return false;
    }
    return true;
}

} // namespace quillmar::testing

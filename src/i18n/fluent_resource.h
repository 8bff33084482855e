// The reader of the Fluent catalogues: exactly the part of the syntax they use. Messages with a value and no
// attributes; values of text and variable placeables ("{ $name }"), continued on indented lines; comments and
// blank lines. Anything else (terms, attributes, selectors, literals, functions) is a syntax error here.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace quillmar::i18n {

/// One piece of a message value: literal text, or the name of a variable (without its "$").
struct PatternElement {
    enum class Kind { Text, Variable };
    Kind kind;
    std::string text;

    bool operator==(const PatternElement&) const = default;
};

using Pattern = std::vector<PatternElement>;

struct FluentMessage {
    std::string id;
    Pattern value;
};

/// The messages of one catalogue in file order.
struct FluentResource {
    std::vector<FluentMessage> messages;
};

/// Reads a catalogue. Line ends may be LF or CRLF; inside a value they become "\n". The common indentation of a
/// value's continuation lines is removed, blank lines between them are kept, trailing blank lines and trailing
/// blanks are dropped. Errors (InvalidArgument) name the line: "line 7: expected \"=\" after message id".
[[nodiscard]] core::Result<FluentResource> parse_fluent_resource(std::string_view text);

} // namespace quillmar::i18n

// A Fluent bundle: the messages of one language and the formatter of their values.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "i18n/fluent_resource.h"

namespace quillmar::i18n {

/// One named argument of a message; every value is a text (callers format numbers themselves).
using FluentArg = std::pair<std::string, std::string>;

/// Immutable once built, so one bundle may serve every thread.
class FluentBundle {
public:
    explicit FluentBundle(std::string locale)
        : m_locale(std::move(locale))
    {
    }

    /// Adds the resource's messages. An id that is already present keeps its first message; each such id gives
    /// one error in the list returned, in the form DuplicateMessage("id").
    std::vector<std::string> add_resource(FluentResource resource);

    /// The value of the message id, or null when there is none.
    [[nodiscard]] const Pattern* message(std::string_view id) const;

    /// The value with the arguments put in. In a value of more than one element each variable's text is put
    /// between U+2068 and U+2069, so that it keeps its own writing direction. A variable without an argument is
    /// written "{$name}" and adds UnknownVariable("name") to errors. When an argument is given twice, the last
    /// one counts.
    [[nodiscard]] std::string format_pattern(
        const Pattern& pattern, std::span<const FluentArg> arguments, std::vector<std::string>& errors) const;

    const std::string& locale() const { return m_locale; }

private:
    std::string m_locale;
    std::unordered_map<std::string, Pattern> m_messages;
};

} // namespace quillmar::i18n

// Message lookup and formatting.
#include "i18n/fluent_bundle.h"

#include <fmt/format.h>

#include "core/debug_text.h"

namespace quillmar::i18n {

// FIRST STRONG ISOLATE and POP DIRECTIONAL ISOLATE.
static constexpr std::string_view isolate_start = "\u2068";
static constexpr std::string_view isolate_end = "\u2069";

std::vector<std::string> FluentBundle::add_resource(FluentResource resource)
{
    std::vector<std::string> errors;
    for (FluentMessage& message : resource.messages) {
        // An id is also tested against the messages taken earlier in this same loop, so a repeat
        // inside one resource is reported as well as one left by an earlier call.
        if (m_messages.contains(message.id)) {
            errors.push_back(fmt::format("DuplicateMessage({})", core::debug_quoted(message.id)));
            continue;
        }
        // The id is moved away here, so the test and the error text above have to come first.
        m_messages.emplace(std::move(message.id), std::move(message.value));
    }
    return errors;
}

const Pattern* FluentBundle::message(std::string_view id) const
{
    // The map is keyed by std::string with the default hash, so the view has to become a string
    // for the lookup.
    const auto found = m_messages.find(std::string(id));
    // The pointer leads into the map. A rehash does not move the elements, so it holds for as long
    // as the bundle lives.
    return found == m_messages.end() ? nullptr : &found->second;
}

static const std::string* find_argument(std::span<const FluentArg> arguments, std::string_view name)
{
    // The loop runs to the end without a break, which is what lets a later duplicate win. The
    // result points into the caller's arguments.
    const std::string* value = nullptr;
    for (const FluentArg& argument : arguments)
        if (argument.first == name)
            value = &argument.second;
    return value;
}

std::string FluentBundle::format_pattern(
    const Pattern& pattern, std::span<const FluentArg> arguments, std::vector<std::string>& errors) const
{
    // A value that is one placeable alone is no mix of texts, so it needs no isolation.
    const bool isolate = pattern.size() > 1;
    std::string out;
    for (const PatternElement& element : pattern) {
        if (element.kind == PatternElement::Kind::Text) {
            out.append(element.text);
            continue;
        }
        // With count given as "3", "Found { $count } files" has three elements, so the 3 gets its
        // marks; "{ $count }" alone gives a plain "3".
        if (isolate)
            out.append(isolate_start);
        if (const std::string* value = find_argument(arguments, element.text)) {
            out.append(*value);
        } else {
            out.append("{$").append(element.text).append("}");
            errors.push_back(fmt::format("UnknownVariable({})", core::debug_quoted(element.text)));
        }
        if (isolate)
            out.append(isolate_end);
    }
    return out;
}

} // namespace quillmar::i18n

// The Fluent subset reader, and every message it reads formatted with and without arguments.
#include <array>

#include "i18n/fluent_bundle.h"
#include "i18n/fluent_resource.h"
#include "support/fuzz_support.h"

using namespace quillmar;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    auto resource = i18n::parse_fluent_resource(fuzz::input_text(data, size));
    if (!resource)
        return 0;
    // The ids are copied out first because the resource is moved into the bundle before the
    // messages are looked up.
    std::vector<std::string> ids;
    for (const i18n::FluentMessage& message : resource->messages)
        ids.push_back(message.id);
    i18n::FluentBundle bundle("en");
    (void)bundle.add_resource(std::move(*resource));
    // The name count is given twice with different values, so formatting also meets a duplicate
    // argument.
    const std::array<i18n::FluentArg, 3> arguments { { { "count", "3" }, { "name", "photo.jpg" }, { "count", "4" } } };
    for (const std::string& id : ids) {
        const i18n::Pattern* pattern = bundle.message(id);
        if (pattern == nullptr)
            continue;
        // Fresh for each message but shared by both calls, so the second may start with errors
        // already listed.
        std::vector<std::string> errors;
        (void)bundle.format_pattern(*pattern, {}, errors);
        (void)bundle.format_pattern(*pattern, arguments, errors);
    }
    return 0;
}

// Localizers, the per-thread language, and translation.
#include "i18n/localizer.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>

#include <fmt/ranges.h>

#include "core/windows_path.h"
#include "foundation/log.h"
#include "i18n/catalogues.h"

namespace quillmar::i18n {

// Chooses a language, remembers it per thread and turns message keys into text. build_localizer
// reduces a tag to "en" or "zh" and pairs the code with that language's shared bundle, and
// set_current_localizer keeps the result for the calling thread. translate goes through
// translate_with_args, which takes the thread's localizer or the English one and hands over to
// translate_message for lookup and formatting. Threads have only the constant bundles in common,
// so translating takes no lock here.
static constexpr std::string_view log_target = "vesko_lib::i18n";

// A new thread starts with none, even when the thread that created it has a localizer.
static thread_local std::optional<Localizer> t_current_localizer;

bool is_chinese_locale(std::string_view tag)
{
    static constexpr std::array<std::string_view, 5> chinese_tags { "zh", "zh-cn", "zh-tw", "zh-hans", "zh-hant" };
    const std::string lowered = core::ascii_to_lower(tag);
    // The whole tag has to match, not its beginning: "ZH-Hant" is found, while "zh-Hant-TW" is not
    // and leads to English.
    return std::find(chinese_tags.begin(), chinese_tags.end(), lowered) != chinese_tags.end();
}

static std::shared_ptr<const FluentBundle> build_bundle(std::string locale, std::string_view catalogue)
{
    auto resource = parse_fluent_resource(catalogue);
    if (!resource) {
        std::fprintf(stderr, "Failed to parse FTL string: %s\n", resource.error().message.c_str());
        std::abort();
    }
    auto bundle = std::make_shared<FluentBundle>(std::move(locale));
    // Unlike a parse error, a duplicate id is only logged: the bundle is still used, with the
    // first message of that id.
    if (const auto errors = bundle->add_resource(std::move(*resource)); !errors.empty())
        foundation::log_error(log_target, "Failed to add FTL resource: [{}]", fmt::join(errors, ", "));
    return bundle;
}

// Each language's bundle is built on first use and shared by every localizer of that language from then on.
static std::shared_ptr<const FluentBundle> shared_bundle(bool chinese)
{
    // Each branch has its own static, so a catalogue is parsed only when its language is first
    // asked for. The language guarantees that such a static is initialised once, even when several
    // threads arrive together.
    if (chinese) {
        static const std::shared_ptr<const FluentBundle> bundle = build_bundle("zh", chinese_catalogue());
        return bundle;
    }
    static const std::shared_ptr<const FluentBundle> bundle = build_bundle("en", english_catalogue());
    return bundle;
}

Localizer build_localizer(std::string_view tag)
{
    const bool chinese = is_chinese_locale(tag);
    return Localizer { chinese ? "zh" : "en", shared_bundle(chinese) };
}

std::optional<Localizer> current_localizer()
{
    return t_current_localizer;
}

void set_current_localizer(Localizer localizer)
{
    t_current_localizer = std::move(localizer);
}

std::string translate_message(const Localizer& localizer, std::string_view key, std::span<const FluentArg> arguments)
{
    const Pattern* pattern = localizer.bundle->message(key);
    // The doubled braces in the format are literal ones, so a missing key "open-file" comes back
    // as "{open-file}".
    if (pattern == nullptr)
        return fmt::format("{{{}}}", key);
    std::vector<std::string> errors;
    std::string text = localizer.bundle->format_pattern(*pattern, arguments, errors);
    for (const std::string& error : errors)
        foundation::log_warn(log_target, "Fluent error for '{}': {}", key, error);
    return text;
}

std::string translate_with_args(std::string_view key, std::span<const FluentArg> arguments)
{
    if (t_current_localizer)
        return translate_message(*t_current_localizer, key, arguments);
    // Once the English bundle exists, this costs little more than copying a shared pointer.
    return translate_message(build_localizer("en"), key, arguments);
}

std::string translate(std::string_view key)
{
    return translate_with_args(key, {});
}

} // namespace quillmar::i18n

// The program's own user-facing texts in English or Chinese, looked up by key in the calling thread's language.
// Only a thread that sets a Localizer has a language; every other thread translates in English.
#pragma once

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "i18n/fluent_bundle.h"

namespace quillmar::i18n {

/// A language code ("en" or "zh") and that language's bundle. Copies share the bundle, which is built once per
/// language for the whole process and never changes.
struct Localizer {
    std::string code;
    std::shared_ptr<const FluentBundle> bundle;
};

/// True for "zh", "zh-cn", "zh-tw", "zh-hans" and "zh-hant" in any ASCII letter case; false for everything else
/// (also "cn", "zh-hk", "zh_cn").
[[nodiscard]] bool is_chinese_locale(std::string_view tag);

/// The Chinese localizer when is_chinese_locale(tag), else the English one. A catalogue that does not parse is
/// a defect of the build: the program stops with "Failed to parse FTL string".
[[nodiscard]] Localizer build_localizer(std::string_view tag);

/// A copy of the calling thread's localizer, or none.
[[nodiscard]] std::optional<Localizer> current_localizer();

/// Replaces the calling thread's localizer.
void set_current_localizer(Localizer localizer);

/// The text of key in the calling thread's language (English without one); "{key}" when there is no such
/// message.
[[nodiscard]] std::string translate(std::string_view key);

/// As translate, with named arguments.
[[nodiscard]] std::string translate_with_args(std::string_view key, std::span<const FluentArg> arguments);

/// The text of key in the localizer's language. A missing message gives "{key}" and no log record; each
/// formatting error is logged as a warning and the partial text returned.
[[nodiscard]] std::string translate_message(
    const Localizer& localizer, std::string_view key, std::span<const FluentArg> arguments = {});

} // namespace quillmar::i18n

/*
 * Checks the two built-in catalogues against each other and the way a text is chosen and
 * formatted. A language tag goes to build_localizer, which gives a language code and a shared
 * bundle; set_current_localizer then makes that the language of the calling thread only. translate
 * and translate_with_args use the thread's localizer, or English when none was set, while
 * translate_message takes its localizer as a parameter. Formatting problems do not fail a call:
 * the text comes back with the variable's name in it and a warning is logged.
 */
#include "i18n/localizer.h"

#include <set>
#include <thread>

#include <gtest/gtest.h>

#include "i18n/catalogues.h"
#include "support/log_capture.h"

namespace quillmar::i18n {
namespace {

// Gives a set, so order and repeats are lost on purpose: a translation may place its variables in
// another order or use one twice, but it must not add or miss a name.
std::set<std::string> variables_of(const Pattern& pattern)
{
    std::set<std::string> names;
    for (const PatternElement& element : pattern)
        if (element.kind == PatternElement::Kind::Variable)
            names.insert(element.text);
    return names;
}

TEST(Catalogues, BothParseWithTheSameKeysAndVariablesInTheSameOrder)
{
    const auto english = parse_fluent_resource(english_catalogue());
    const auto chinese = parse_fluent_resource(chinese_catalogue());
    ASSERT_TRUE(english.has_value()) << english.error().message;
    ASSERT_TRUE(chinese.has_value()) << chinese.error().message;
    EXPECT_NE(english_catalogue().find("\r\n"), std::string_view::npos);
    // The count is fixed here, so adding or removing a message means changing this number as well
    // as both catalogues.
    ASSERT_EQ(english->messages.size(), 85U);
    // This has to stop the test on a difference, because the loop reads both lists with one index.
    ASSERT_EQ(chinese->messages.size(), english->messages.size());
    for (std::size_t index = 0; index < english->messages.size(); ++index) {
        const FluentMessage& en = english->messages[index];
        const FluentMessage& zh = chinese->messages[index];
        SCOPED_TRACE(en.id);
        EXPECT_EQ(en.id, zh.id);
        EXPECT_EQ(variables_of(en.value), variables_of(zh.value));
    }
}

TEST(Localizer, ChineseTags)
{
    for (const char* tag : { "zh", "ZH-cn", "zh-TW", "zh-Hans", "zh-hant" })
        EXPECT_TRUE(is_chinese_locale(tag)) << tag;
    // Tags match without regard to case but only as whole known tags: "zh-hk" and the underscore
    // form "zh_cn" are not taken as Chinese, although they start with "zh".
    for (const char* tag : { "cn", "zh-hk", "zh_cn", "en", "" })
        EXPECT_FALSE(is_chinese_locale(tag)) << tag;
    EXPECT_EQ(build_localizer("cn").code, "en");
    EXPECT_EQ(build_localizer("zh-Hant").code, "zh");
    // One bundle per language for the whole process.
    EXPECT_EQ(build_localizer("zh").bundle, build_localizer("zh-CN").bundle);
}

TEST(Localizer, TranslatesInEnglishWithoutALanguage)
{
    testing::LogCapture log;
    const std::vector<FluentArg> progress { { "done", "3" }, { "total", "10" }, { "pct", "30" } };
    EXPECT_EQ(translate_with_args("recovery-paused-progress", progress),
        "Paused \u20683\u2069/\u206810\u2069 (\u206830\u2069%)");
    EXPECT_EQ(translate("preview-archive-name-fallback"), "archive");
    // An unknown key comes back in braces and logs nothing, as the check for an empty log below
    // shows. A missing argument, in contrast, is logged.
    EXPECT_EQ(translate("no-such-key"), "{no-such-key}");
    EXPECT_EQ(translate_with_args("preview-deleted-unavailable",
                  std::vector<FluentArg> { { "filename", "a.zip" }, { "sizeLine", "S" }, { "hint", "H" } }),
        "Deleted file \"\u2068a.zip\u2069\" cannot be previewed right now.\n\u2068S\u2069\n\u2068H\u2069");
    EXPECT_TRUE(log.lines().empty());

    // Called without arguments on purpose: the message needs "reason", so its placeholder stays in
    // the text and one warning names both the key and the variable.
    EXPECT_EQ(translate("recovery-copy-failed"), "Copy failed: \u2068{$reason}\u2069");
    EXPECT_EQ(log.lines(),
        (std::vector<std::string> {
            "WARN vesko_lib::i18n: Fluent error for 'recovery-copy-failed': UnknownVariable(\"reason\")" }));
}

TEST(Localizer, EachThreadHasItsOwnLanguage)
{
    // Each string is written by one thread and read after the joins, so neither needs a lock.
    std::string chinese_text;
    std::string english_text;
    std::thread chinese([&] {
        set_current_localizer(build_localizer("zh-Hant"));
        // Many rounds make it likely that the two threads translate at the same time, when a
        // language shared between them would show up as a wrong text.
        for (int round = 0; round < 200; ++round)
            chinese_text = translate("status-paused");
        ASSERT_TRUE(current_localizer().has_value());
    });
    std::thread english([&] {
        for (int round = 0; round < 200; ++round)
            english_text = translate("status-paused");
        EXPECT_FALSE(current_localizer().has_value());
    });
    chinese.join();
    english.join();
    EXPECT_EQ(chinese_text, "已暂停");
    EXPECT_EQ(english_text, "Paused");
    // The test's own thread set no language either, so it still gets English after the other
    // thread chose Chinese.
    EXPECT_EQ(translate("status-paused"), "Paused");
}

TEST(Localizer, ChineseTextsWithArguments)
{
    const Localizer chinese = build_localizer("zh");
    // An argument given as empty text is not a missing one: it leaves an empty pair of isolation
    // marks and no placeholder, as for "sizeHint" and "truncHint".
    EXPECT_EQ(translate_message(chinese, "preview-archive-body",
                  std::vector<FluentArg> { { "name", "a.7z" }, { "format", "7z" }, { "sizeHint", "" },
                      { "truncHint", "" }, { "hex", "00" } }),
        "压缩包「\u2068a.7z\u2069」（\u20687z\u2069\u2068\u2069）。\n预览不解压，仅显示文件头；完整内容请使用「恢复」。"
        "\u2068\u2069\n\n\u206800\u2069");
}

} // namespace
} // namespace quillmar::i18n

/*
 * Checks that Fluent text is parsed into an ordered list of messages and that a bundle turns such
 * messages into final strings. Text goes through parse_fluent_resource, which gives either a
 * resource or an error with a code and a message. The resource is then moved into a FluentBundle,
 * which finds messages by id and formats their patterns with arguments. A parse failure is an
 * error result, while a formatting problem still yields text and is added to the caller's errors
 * vector.
 */
#include "i18n/fluent_resource.h"

#include <gtest/gtest.h>

#include "i18n/fluent_bundle.h"
#include "support/result_matchers.h"

namespace quillmar::i18n {
namespace {

using testing::IsErrorWith;
using Kind = PatternElement::Kind;

TEST(FluentResource, ReadsCommentsPlaceablesAndMultiLineValues)
{
    // Continuation lines lose the indent they share and keep the rest: the lines after "multi"
    // start with 6, 4 and 4 spaces, so 4 are cut and "Second" keeps 2. A blank line inside a value
    // stays as a line break, one after its last line is dropped, and "\r\n" is stored as "\n". The
    // last message ends without a line break and must still be read.
    const auto resource = parse_fluent_resource("### Resource\r\n"
                                                "## Group\r\n"
                                                "# note\r\n"
                                                "plain = Just text  \r\n"
                                                "\r\n"
                                                "with-args = Paused { $done }/{$total}\r\n"
                                                "multi = First line.\r\n"
                                                "      Second, indented deeper.\r\n"
                                                "    Third.\r\n"
                                                "\r\n"
                                                "    { $hex }\r\n"
                                                "\r\n"
                                                "block =\n"
                                                "    { $only }\n"
                                                "last = end");
    ASSERT_TRUE(resource.has_value()) << resource.error().message;
    ASSERT_EQ(resource->messages.size(), 5U);
    const auto& messages = resource->messages;
    EXPECT_EQ(messages[0].id, "plain");
    EXPECT_EQ(messages[0].value, (Pattern { { Kind::Text, "Just text" } }));
    EXPECT_EQ(messages[1].value,
        (Pattern {
            { Kind::Text, "Paused " }, { Kind::Variable, "done" }, { Kind::Text, "/" }, { Kind::Variable, "total" } }));
    EXPECT_EQ(messages[2].value,
        (Pattern { { Kind::Text, "First line.\n  Second, indented deeper.\nThird.\n\n" }, { Kind::Variable, "hex" } }));
    // The value starts on the line below the "=", and that first line break is not part of it, so
    // no empty text element comes before the variable.
    EXPECT_EQ(messages[3].value, (Pattern { { Kind::Variable, "only" } }));
    EXPECT_EQ(messages[4].id, "last");
}

TEST(FluentResource, RejectsWhatTheCataloguesDoNotUse)
{
    struct Row {
        const char* text;
        const char* error;
    };
    const Row rows[] = {
        { "key = a\n    .attr = b\n", "line 2: attributes and variants" },
        { "-term = a\n", "line 1: expected a message id" },
        { "key = { \"literal\" }\n", "line 1: only variable placeables" },
        { "key = { -term }\n", "line 1: only variable placeables" },
        { "key = { $ }\n", "line 1: expected a variable name" },
        { "key = { $a b }\n", "line 1: expected \"}\"" },
        { "key = { $a\n", "line 1: expected \"}\"" },
        { "key = a } b\n", "line 1: unbalanced" },
        { "\nkey\n", "line 2: expected \"=\"" },
        { "key =\n\nother = x\n", "line 1: message \"key\" has no value" },
        { "#comment\n", "line 1: a comment needs a blank" },
        { "  indented = x\n", "line 1: expected a message id" },
        // An id too long for a string's inline storage, so the leak checker sees it if an error skips its release.
        { "an-id-longer-than-inline-storage = { $ }\n", "line 1: expected a variable name" },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        EXPECT_THAT(parse_fluent_resource(row.text), IsErrorWith(core::ErrorCode::InvalidArgument, row.error));
    }
}

TEST(FluentBundle, IsolatesVariablesOnlyAmongOtherElements)
{
    auto resource = parse_fluent_resource("alone = { $a }\nmixed = x { $a } { $b }\nalone = again\n");
    ASSERT_TRUE(resource.has_value());
    FluentBundle bundle("en");
    // A repeated id is reported and the first message stays: "alone" formats below as "1", not as
    // "again".
    EXPECT_EQ(bundle.add_resource(std::move(*resource)), (std::vector<std::string> { "DuplicateMessage(\"alone\")" }));
    const std::vector<FluentArg> arguments { { "a", "1" }, { "b", "first" }, { "b", "2" } };
    std::vector<std::string> errors;
    // A pattern that is one variable and nothing else gets no isolation marks. When an argument
    // name is given twice the last one counts, so "b" formats as "2" on the next lines.
    EXPECT_EQ(bundle.format_pattern(*bundle.message("alone"), arguments, errors), "1");
    EXPECT_EQ(bundle.format_pattern(*bundle.message("mixed"), arguments, errors), "x \u20681\u2069 \u20682\u2069");
    EXPECT_TRUE(errors.empty());
    // A variable without an argument shows as its own source form, still between the marks, and
    // adds one error in pattern order.
    EXPECT_EQ(bundle.format_pattern(*bundle.message("mixed"), {}, errors), "x \u2068{$a}\u2069 \u2068{$b}\u2069");
    EXPECT_EQ(errors, (std::vector<std::string> { "UnknownVariable(\"a\")", "UnknownVariable(\"b\")" }));
    EXPECT_EQ(bundle.message("missing"), nullptr);
}

} // namespace
} // namespace quillmar::i18n

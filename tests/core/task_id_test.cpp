/*
 * Feeds accepted and refused texts to TaskId::parse, which must let through one plain name and
 * nothing that could act as a path.
 */
#include "core/task_id.h"

#include <string>

#include <gtest/gtest.h>

namespace quillmar::core {
namespace {

TEST(TaskId, OnlyOnePlainNameOfTheProgramsFormIsAnId)
{
    struct Row {
        const char* name;
        std::string text;
        bool accepted;
    };
    // The two rows around max_length_bytes show that the limit itself is allowed. The NUL row
    // gives its length of 3, since the text would otherwise end after "a" and be accepted.
    const Row rows[] = {
        { "program's own", "3f2b8c1e-5d4a-4e6f-9a7b-0c1d2e3f4a5b", true },
        { "short name", "task-1", true },
        { "longest", std::string(TaskId::max_length_bytes, 'a'), true },
        { "long", std::string(TaskId::max_length_bytes + 1, 'a'), false },
        { "empty", "", false },
        { "dot", ".", false },
        { "climb", "..", false },
        { "climb out", "../../../../x", false },
        { "absolute", "/some/folder/x", false },
        { "two names", "a/b", false },
        { "backslash", "a\\b", false },
        { "hidden name", ".a", false },
        { "upper case", "ABC", false },
        { "blank", "a b", false },
        { "nul", std::string("a\0b", 3), false },
        { "not ASCII", "t\xc3\xa4sk", false },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const auto id = TaskId::parse(row.text);
        EXPECT_EQ(id.has_value(), row.accepted);
        // A refused text has no id to look into; an accepted one must be kept unchanged.
        if (id) {
            EXPECT_EQ(id->text(), row.text);
        }
    }
}

} // namespace
} // namespace quillmar::core

/*
 * Checks the JSON form of a recovered file in both directions: the writer emits all eleven keys,
 * and the reader takes either an object or an array. The reader is looser about objects, where
 * nullable keys may be missing, than about arrays, which need the full length.
 */
#include "foundation/recovered_file.h"

#include <gtest/gtest.h>

#include "core/json_parser.h"
#include "support/result_matchers.h"

namespace quillmar::foundation {
namespace {

// Folds success and failure into one string so that a table row can expect either. The parse
// result is dereferenced unchecked, so text must be valid JSON.
std::string read_error(std::string_view text)
{
    const auto file = deserialize_recovered_file(*core::parse_json(text));
    return file.has_value() ? "(read)" : file.error().message;
}

TEST(RecoveredFile, WritesEveryKeyWithNullsForAbsentValues)
{
    RecoveredFile file;
    file.id = 7;
    file.task_id = "t";
    file.path = "/E:/Deleted/a.txt";
    file.name = "a.txt";
    file.size = 12;
    file.category = "document";
    file.deleted = true;
    file.inode = "42";
    std::string text;
    core::JsonWriter out(text);
    serialize_recovered_file(out, file);
    EXPECT_EQ(text,
        R"({"id":7,"taskId":"t","path":"/E:/Deleted/a.txt","name":"a.txt","size":12,"mimeType":null,)"
        R"("category":"document","deleted":true,"recoverablePath":null,"inode":"42","modifiedAt":null})");
    // Reads back from the value form, not from the text above; the null mimeType returns as an
    // empty optional.
    const auto back = deserialize_recovered_file(recovered_file_to_value(file));
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->inode, "42");
    EXPECT_EQ(back->mime_type, std::nullopt);
}

TEST(RecoveredFile, ReaderCases)
{
    const std::string base = R"("taskId":"t","path":"/p","name":"n","size":1,"category":"other","deleted":false)";
    struct Row {
        std::string text;
        const char* result;
    };
    // The base text leaves out mimeType, recoverablePath, inode and modifiedAt, so the first row
    // also shows that these may be absent. Numbers are not converted: 12.0 fails although it is
    // whole. Key names are case-sensitive, so ID counts as a missing id. In array form even
    // trailing nulls must be present: ten elements fail, eleven pass.
    const Row rows[] = {
        { "{\"id\":-5," + base + "}", "(read)" },
        { "{\"id\":12.0," + base + "}", "invalid type: floating point `12.0`, expected i64" },
        { "{\"id\":\"12\"," + base + "}", "invalid type: string \"12\", expected i64" },
        { "{\"ID\":1," + base + "}", "missing field `id`" },
        { "{\"id\":1," + base + ",\"inode\":5}", "invalid type: integer `5`, expected a string" },
        { R"([1,"t","/p","n",1,null,"other",false,null,null])",
            "invalid length 10, expected struct RecoveredFile with 11 elements" },
        { R"([1,"t","/p","n",1,null,"other",false,null,null,null])", "(read)" },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(read_error(row.text), row.result);
    }
    EXPECT_EQ(deserialize_recovered_file(*core::parse_json("{\"id\":-5," + base + "}"))->id, -5);
}

} // namespace
} // namespace quillmar::foundation

/*
 * Checks the scan task record in its three forms: text from the direct writer, a JSON value, and
 * the struct read back from either. sample_task supplies a complete record without a message, and
 * written turns a task into text, which also serves to compare two tasks in one step. The reader
 * accepts an object or an array of ten.
 */
#include "foundation/scan_task.h"

#include <limits>

#include <gtest/gtest.h>

#include "core/json_parser.h"
#include "support/result_matchers.h"

namespace quillmar::foundation {
namespace {

using core::ErrorCode;
using testing::IsError;

// Quotes in the name and a backslash in the source make each use of this task exercise escaping as
// well. The message stays unset, so tests that need one add it.
ScanTask sample_task()
{
    ScanTask task;
    task.id = "t1";
    task.name = "Scan \"E:\"";
    task.mode = "quick";
    task.source_type = "volume";
    task.source = "E:\\";
    task.status = "completed";
    task.progress = 1.0;
    task.created_at = "2026-01-02T03:04:05+00:00";
    task.updated_at = "2026-01-02T03:04:06.5+00:00";
    return task;
}

std::string written(const ScanTask& task)
{
    std::string text;
    core::JsonWriter out(text);
    serialize_scan_task(out, task);
    return text;
}

TEST(ScanTask, WritesKeysInFieldOrderWithNullMessage)
{
    // A whole progress value keeps its fraction and is written as 1.0, not 1.
    EXPECT_EQ(written(sample_task()),
        R"({"id":"t1","name":"Scan \"E:\"","mode":"quick","sourceType":"volume","source":"E:\\",)"
        R"("status":"completed","progress":1.0,"message":null,"createdAt":"2026-01-02T03:04:05+00:00",)"
        R"("updatedAt":"2026-01-02T03:04:06.5+00:00"})");
}

TEST(ScanTask, RoundTripsThroughTextAndValue)
{
    ScanTask task = sample_task();
    task.message = "PHASE|scanPhaseMft|E:|x";
    task.progress = 0.25;
    const auto from_text = deserialize_scan_task(*core::parse_json(written(task)));
    ASSERT_TRUE(from_text.has_value()) << from_text.error().message;
    // Comparing the two texts covers each written field without needing an equality operator on
    // the struct.
    EXPECT_EQ(written(*from_text), written(task));

    const core::Json value = scan_task_to_value(task);
    // The value form does not keep the field order of the direct writer: its text starts with
    // createdAt, the other with id. Readers must therefore go by key.
    EXPECT_EQ(core::to_json_text(value).substr(0, 14), R"({"createdAt":")");
    const auto from_value = deserialize_scan_task(value);
    ASSERT_TRUE(from_value.has_value());
    EXPECT_EQ(from_value->message, task.message);
}

TEST(ScanTask, MessageMayBeAbsentOrNullButNaNProgressDoesNotReadBack)
{
    core::Json value = scan_task_to_value(sample_task());
    value.erase("message");
    EXPECT_EQ(deserialize_scan_task(value)->message, std::nullopt);

    ScanTask task = sample_task();
    // Both output forms turn NaN into null, but progress is a required number on reading. A task
    // holding NaN can be written and then fails to load.
    task.progress = std::numeric_limits<double>::quiet_NaN();
    const std::string text = written(task);
    EXPECT_NE(text.find(R"("progress":null)"), std::string::npos);
    EXPECT_TRUE(scan_task_to_value(task)["progress"].is_null());
    const auto read = deserialize_scan_task(*core::parse_json(text));
    ASSERT_THAT(read, IsError(ErrorCode::InvalidJson));
    EXPECT_EQ(read.error().message, "invalid type: null, expected f64");
}

TEST(ScanTask, ArrayFormNeedsExactlyTenElements)
{
    const auto nine = deserialize_scan_task(*core::parse_json(R"(["a","b","c","d","e","f",0,null,"g"])"));
    ASSERT_THAT(nine, IsError(ErrorCode::InvalidJson));
    EXPECT_EQ(nine.error().message, "invalid length 9, expected struct ScanTask with 10 elements");
    // The seventh element is progress, where the integer 0 is accepted for a floating-point field;
    // the eighth is the message, which may be null but still takes up its place.
    const auto ten = visit_scan_task_seq(*core::parse_json(R"(["a","b","c","d","e","f",0,null,"g","h"])"));
    ASSERT_TRUE(ten.has_value());
    EXPECT_EQ(ten->updated_at, "h");
    EXPECT_THAT(deserialize_scan_task(core::Json("x")), IsError(ErrorCode::InvalidJson));
    EXPECT_EQ(
        deserialize_scan_task(core::Json("x")).error().message, "invalid type: string \"x\", expected struct ScanTask");
}

TEST(ScanTask, CloneIsIndependent)
{
    ScanTask task = sample_task();
    task.message = "m";
    const ScanTask copy = clone_scan_task(task);
    // The append edits the string in place, so it would show up in the copy if the two shared
    // storage.
    task.message->append("changed");
    task.name.clear();
    EXPECT_EQ(copy.message, "m");
    EXPECT_EQ(copy.name, "Scan \"E:\"");
}

} // namespace
} // namespace quillmar::foundation

/*
 * Checks the sentence that probe_usn_texts builds from a UsnOutcome, with one table row for each
 * case. A nonzero sum of the two counts wins over any error, and the enumeration error wins over
 * the journal error. With no count and no error, the text depends on whether the journal's range
 * is known.
 */
#include "probe/usn_texts.h"

#include <gtest/gtest.h>

namespace quillmar::probe {
namespace {

TEST(ProbeUsnTexts, FirstApplyingRuleWordsTheOutcome)
{
    struct Row {
        const char* name;
        ntfs::UsnOutcome outcome;
        std::string text;
    };
    // With range set, first_usn is 0 and the range still has to count as known; without it, both
    // fields keep their defaults.
    auto outcome = [](std::uint64_t enumerated, std::uint64_t journal, std::optional<std::string> enum_error,
                       std::optional<std::string> journal_error, bool range) {
        ntfs::UsnOutcome made;
        made.enum_count = enumerated;
        made.journal_count = journal;
        made.enum_error = std::move(enum_error);
        made.journal_error = std::move(journal_error);
        if (range) {
            made.first_usn = 0;
            made.next_usn = 4096;
        }
        return made;
    };
    // In the last row the largest 64-bit count plus 1 would wrap to 0 and select a "no entries"
    // text, so the sum has to stop at 18446744073709551615.
    const Row rows[] = {
        { "journal entries only", outcome(0, 3, {}, {}, true), "变更日志发现3个删除记录" },
        { "entries win over an error", outcome(2, 1, "ENUM_USN_DATA: x", {}, true), "变更日志发现3个删除记录" },
        { "the enumeration error first", outcome(0, 0, "ENUM_USN_DATA: Access is denied.", "READ_USN_JOURNAL: y", true),
            "读取删除日志失败:ENUM_USN_DATA: Access is denied." },
        { "then the journal error", outcome(0, 0, {}, "READ_USN_JOURNAL: y", false),
            "读取删除日志失败:READ_USN_JOURNAL: y" },
        { "no entries, the range known", outcome(0, 0, {}, {}, true), "变更日志中暂无删除记录，将继续扫描文件记录" },
        { "no entries, no journal", outcome(0, 0, {}, {}, false), "变更日志中暂无删除记录" },
        { "a sum past the largest count saturates", outcome(~std::uint64_t { 0 }, 1, {}, {}, true),
            "变更日志发现18446744073709551615个删除记录" },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(probe_usn_texts(row.outcome), row.text);
    }
}

} // namespace
} // namespace quillmar::probe

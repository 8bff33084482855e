// Change-journal outcome texts of the console audit.
#include "probe/usn_texts.h"

#include <fmt/format.h>

namespace quillmar::probe {

std::string probe_usn_texts(const ntfs::UsnOutcome& outcome)
{
    // The engine keeps the journal count saturated, so only the sum can overflow.
    std::uint64_t const found = outcome.enum_count > ~std::uint64_t { 0 } - outcome.journal_count
        ? ~std::uint64_t { 0 }
        : outcome.enum_count + outcome.journal_count;
    if (found > 0)
        return fmt::format("变更日志发现{}个删除记录", found);
    if (outcome.enum_error)
        return "读取删除日志失败:" + *outcome.enum_error;
    if (outcome.journal_error)
        return "读取删除日志失败:" + *outcome.journal_error;
    if (outcome.first_usn && outcome.next_usn)
        return "变更日志中暂无删除记录，将继续扫描文件记录";
    return "变更日志中暂无删除记录";
}

} // namespace quillmar::probe

// The console audit's wording of the change-journal outcome.
#pragma once

#include <string>

#include "ntfs/usn_pass.h"

namespace quillmar::probe {

/// The first that applies: "变更日志发现{n}个删除记录" with n the entries found (enumeration plus journal), the
/// enumeration's error, then the journal's error after "读取删除日志失败:",
/// "变更日志中暂无删除记录，将继续扫描文件记录" when the journal's range is known, else "变更日志中暂无删除记录". Error
/// texts are quoted unchanged.
[[nodiscard]] std::string probe_usn_texts(const ntfs::UsnOutcome& outcome);

} // namespace quillmar::probe

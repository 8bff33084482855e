## Scan Operations
scan-start = 开始扫描磁盘 { $disk }
scan-progress = 扫描进度：{ $progress }%
scan-complete = 扫描完成
scan-paused = 扫描已暂停
scan-resumed = 扫描已恢复
scan-cancelled = 扫描已取消
scan-failed = 扫描失败：{ $reason }

## Recovery Operations
recovery-start = 开始恢复到 { $destination }
recovery-progress = 恢复进度：{ $done }/{ $total } 个文件
recovery-complete = 恢复完成：成功 { $recovered } 个，失败 { $failed } 个
recovery-paused = 恢复已暂停
recovery-resumed = 恢复已恢复
recovery-cancelled = 恢复已取消
recovery-failed = 恢复失败：{ $reason }
recovery-preparing = 准备中
recovery-creating-dest = 创建目标目录
recovery-paused-progress = 已暂停 { $done }/{ $total }（{ $pct }%）
recovery-running-progress = 正在恢复… { $done }/{ $total }（{ $pct }%）
recovery-running-file = 正在恢复 { $done }/{ $total }（{ $pct }%）· { $name }
recovery-file-missing = 文件 #{ $id } 不存在
recovery-export-failed = 「{ $name }」：无法导出数据（可能已覆盖）
recovery-copy-failed = 复制失败：{ $reason }
recovery-missing-path = 缺少可恢复路径或 MFT 记录号
recovery-source-missing = 源文件不存在
recovery-bad-drive = 无法识别盘符（请确认扫描源含盘符，如 D:\）
recovery-fat32-empty = FAT32 簇链为空，文件数据可能已被覆盖
recovery-exfat-empty = exFAT 簇链为空，文件数据可能已被覆盖
recovery-access-denied = 拒绝访问卷数据，请以管理员身份运行 Quillmaren
recovery-fat32-export-failed = FAT32 导出失败：{ $reason }
recovery-exfat-export-failed = exFAT 导出失败：{ $reason }
recovery-ntfs-export-failed = NTFS 导出失败：{ $reason } { $hint }
recovery-image-unreadable = 无法读取所扫描的镜像：{ $reason }
recovery-write-failed = 写入目标失败：{ $reason }
recovery-dest-create-failed = 无法创建目标目录
recovery-index-busy = 索引正忙，请稍后再试
recovery-internal-error = 扫描发生内部错误：{ $detail }（请重新扫描或反馈日志）
recovery-unknown-panic = 未知 panic
recovery-icat-tried = （已尝试 icat：{ $path }）
recovery-icat-hint = （可在设置中填写 fls.exe 路径，同目录下的 icat.exe 会自动使用）
recovery-dest-on-source = 目标位置与被恢复的已删除数据位于同一驱动器；请选择其他驱动器上的文件夹，以免数据被覆盖
recovery-dest-in-work-folder = 目标位置位于 Quillmaren 关闭时会清空的文件夹中；请选择其他文件夹
recovery-dest-not-absolute = 目标位置必须是以 / 开头的完整路径
recovery-no-free-name = 目标文件夹中已没有此文件可用的名称（9999 个编号名称均已被占用）
recovery-job-start-failed = 无法启动恢复：{ $reason }

## File Operations
found-files = 找到 { $count } 个文件
file-preview-unavailable = 已删除文件「{ $filename }」暂时无法预览。请填写恢复目标目录后点「恢复」。
file-recovered = 成功恢复：{ $filename }
file-skipped = 已跳过：{ $filename }
file-corrupted = 文件损坏：{ $filename }

## Preview
preview-truncated-note = （仅显示前 2 KB；完整内容请使用「恢复」）
preview-path-missing = 文件不存在或仅索引路径
preview-archive-name-fallback = 压缩包
preview-archive-size-hint = ，大小约 { $size } 字节
preview-archive-body = 压缩包「{ $name }」（{ $format }{ $sizeHint }）。
    预览不解压，仅显示文件头；完整内容请使用「恢复」。{ $truncHint }

    { $hex }
preview-indexed-size = 索引大小约 { $size } 字节。
preview-size-unknown = 索引中未记录大小。
preview-deleted-unavailable = 已删除文件「{ $filename }」暂时无法预览。
    { $sizeLine }
    { $hint }
preview-hint-archive = 压缩包预览仅读取文件头（不解压）；若仍失败，数据可能已被覆盖，请用「恢复」导出完整文件。
preview-hint-generic = 若仍失败，数据可能已被覆盖，请用「恢复」尝试完整导出。
preview-archive-unix = 压缩 (Unix)
preview-archive-generic = 压缩/归档
preview-read-failed = 未能读取预览数据，记录可能已被覆盖
preview-export-failed = 未能导出文件数据，记录可能已被覆盖
preview-windows-only = 该预览仅支持 Windows

## Status Messages
status-pending = 等待中
status-running = 运行中
status-paused = 已暂停
status-completed = 已完成
status-failed = 失败
status-cancelled = 已取消

## Error Messages
error-generic = 错误：{ $reason }
error-tool-not-found = 未找到工具：{ $tool }
error-io = I/O 错误：{ $reason }
error-invalid-source = 无效源：{ $source }
error-permission = 权限不足：{ $action }
error-elevation-required = 需要管理员权限

## UI Messages
dialog-select-folder = 选择文件夹
dialog-select-image = 选择镜像文件
dialog-select-destination = 选择恢复目标文件夹

## Task Messages
task-created = 任务已创建：{ $task_name }
task-not-found = 未找到任务：{ $task_id }

## Tree prefixes (path segments)
tree-prefix-deleted = /已删除
tree-prefix-recycle = /回收站
tree-prefix-lost-path = /丢失路径
tree-prefix-carved = /深度恢复

## Scan Operations
scan-start = Starting scan on disk { $disk }
scan-progress = Scanning: { $progress }% complete
scan-complete = Scan completed successfully
scan-paused = Scan paused
scan-resumed = Scan resumed
scan-cancelled = Scan cancelled
scan-failed = Scan failed: { $reason }

## Recovery Operations
recovery-start = Starting recovery to { $destination }
recovery-progress = Recovering: { $done }/{ $total } files
recovery-complete = Recovery completed: { $recovered } succeeded, { $failed } failed
recovery-paused = Recovery paused
recovery-resumed = Recovery resumed
recovery-cancelled = Recovery cancelled
recovery-failed = Recovery failed: { $reason }
recovery-preparing = Preparing
recovery-creating-dest = Creating destination folder
recovery-paused-progress = Paused { $done }/{ $total } ({ $pct }%)
recovery-running-progress = Recovering… { $done }/{ $total } ({ $pct }%)
recovery-running-file = Recovering { $done }/{ $total } ({ $pct }%) · { $name }
recovery-file-missing = File #{ $id } not found
recovery-export-failed = "{ $name }": could not export data (it may be overwritten)
recovery-copy-failed = Copy failed: { $reason }
recovery-missing-path = Missing recoverable path or file record
recovery-source-missing = Source file does not exist
recovery-bad-drive = Could not detect drive letter (scan source should include a letter, e.g. D:\)
recovery-fat32-empty = FAT32 cluster chain is empty; file data may be overwritten
recovery-exfat-empty = exFAT cluster chain is empty; file data may be overwritten
recovery-access-denied = Access denied to volume data. Run Quillmaren with administrator rights.
recovery-fat32-export-failed = FAT32 export failed: { $reason }
recovery-exfat-export-failed = exFAT export failed: { $reason }
recovery-ntfs-export-failed = NTFS export failed: { $reason } { $hint }
recovery-image-unreadable = Cannot read the scanned image: { $reason }
recovery-write-failed = Failed to write destination: { $reason }
recovery-dest-create-failed = Could not create destination folder
recovery-index-busy = Index is busy, please try again shortly
recovery-internal-error = Internal scan error: { $detail } (rescan or check logs)
recovery-unknown-panic = unknown panic
recovery-icat-tried = (icat attempted: { $path })
recovery-icat-hint = (Set fls.exe path in Settings; icat.exe in the same folder is used automatically)
recovery-dest-on-source = The destination is on the drive the deleted data is read from; choose a folder on another drive so the data is not overwritten
recovery-dest-in-work-folder = The destination lies in a folder Quillmaren empties when it closes; choose another folder
recovery-dest-not-absolute = The destination must be a full path, beginning with /
recovery-no-free-name = No free name is left for this file in the destination folder (all 9999 numbered names are taken)
recovery-job-start-failed = The recovery could not be started: { $reason }

## File Operations
found-files = Found { $count } files
file-preview-unavailable = Deleted file "{ $filename }" cannot be previewed. Fill in a recovery destination and use Recover.
file-recovered = Successfully recovered: { $filename }
file-skipped = Skipped: { $filename }
file-corrupted = File corrupted: { $filename }

## Preview
preview-truncated-note = (Showing the first 2 KB only; use Recover for the full file.)
preview-path-missing = File does not exist or is index-only
preview-archive-name-fallback = archive
preview-archive-size-hint = , about { $size } bytes
preview-archive-body = Archive "{ $name }" ({ $format }{ $sizeHint }).
    Preview does not extract contents; only the file header is shown. Use Recover for the full file.{ $truncHint }

    { $hex }
preview-indexed-size = Indexed size about { $size } bytes.
preview-size-unknown = Size was not recorded in the index.
preview-deleted-unavailable = Deleted file "{ $filename }" cannot be previewed right now.
    { $sizeLine }
    { $hint }
preview-hint-archive = Archive preview only reads the header (no extraction). If it still fails, data may be overwritten — use Recover to export the full file.
preview-hint-generic = If it still fails, data may be overwritten — use Recover to export the full file.
preview-archive-unix = compressed (Unix)
preview-archive-generic = compressed/archive
preview-read-failed = Could not read preview data; the record may be overwritten
preview-export-failed = Could not export file data; the record may be overwritten
preview-windows-only = This preview is only available on Windows

## Status Messages
status-pending = Pending
status-running = Running
status-paused = Paused
status-completed = Completed
status-failed = Failed
status-cancelled = Cancelled

## Error Messages
error-generic = Error: { $reason }
error-tool-not-found = Tool not found: { $tool }
error-io = I/O error: { $reason }
error-invalid-source = Invalid source: { $source }
error-permission = Permission denied: { $action }
error-elevation-required = Administrator privileges required

## UI Messages
dialog-select-folder = Select folder
dialog-select-image = Select image file
dialog-select-destination = Select recovery destination

## Task Messages
task-created = Task created: { $task_name }
task-not-found = Task not found: { $task_id }

## Tree prefixes (path segments)
tree-prefix-deleted = /Deleted
tree-prefix-recycle = /Recycle Bin
tree-prefix-lost-path = /Lost Path
tree-prefix-carved = /Deep Recovery

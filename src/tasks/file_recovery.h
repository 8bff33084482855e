// The step a recovery job takes for each found file: its place below the destination by its place in the task's
// tree, then a copy of the file that still exists on disk, or an export of its deleted data.
#pragma once

#include <string>
#include <vector>

#include "foundation/recovered_file.h"
#include "foundation/scan_task.h"
#include "platform/folder_handle.h"
#include "tasks/deleted_export.h"
#include "tasks/export_outcome.h"
#include "tasks/inode_exporters.h"
#include "tasks/output_place.h"
#include "tasks/scanned_source.h"

namespace quillmar::tasks {

/// The native path of a path the page or the index gives: "X:\..." below the letter's mount folder (unchanged when
/// the drive table cannot place it), anything else as given.
[[nodiscard]] std::string native_path(const std::string& path);

/// The folders of a file's place below the destination: its tree path relative to its virtual root
/// (relative_output_path), without the last segment; none when that has one segment or fewer.
[[nodiscard]] std::vector<std::string> output_folder_segments(const foundation::RecoveredFile& file);

class FileRecovery {
public:
    /// Recovers into destination, copying only from inside what source scanned (source must outlive this).
    FileRecovery(const InodeExporters& exporters, platform::FolderHandle destination, ScannedSource& source);

    /// Makes the file's folders below the destination ahead of the files; failures are left to the file's write.
    void prepare_folders(const foundation::RecoveredFile& file);

    /// Writes the file to destination / its folders / its name (a plain name; a clash takes the next free
    /// "{stem}_({k}){.ext}"). A recoverablePath outside what the task scanned is never read: without an inode
    /// reference the file fails with "recoverable path outside the scanned source: {path}", with one it is
    /// exported. A file whose recoverablePath is an existing regular file inside is copied from it (opened where it
    /// was checked and only while it is the file checked; never with wider permission bits than it has), unless it
    /// also has an inode reference and is empty now; otherwise a file without an inode reference fails
    /// ("recovery-missing-path" when deleted, "recovery-source-missing" when not), and one with it is exported.
    [[nodiscard]] ExportOutcome try_recover_one(
        const foundation::ScanTask& task, const foundation::RecoveredFile& file);

private:
    ScannedSource& m_source;
    OutputFolders m_folders;
    DeletedFileExporter m_exporter;
};

} // namespace quillmar::tasks

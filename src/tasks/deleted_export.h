// The export of a deleted file by its inode reference: the routes that fit the reference's form are tried in a
// fixed order (FAT32 key, exFAT key, NTFS record, then icat as FAT, NTFS and exFAT), each writing a temporary file
// in the job's export folder, and the first non-empty result is moved into the file's place.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <string_view>

#include "core/result.h"
#include "foundation/recovered_file.h"
#include "foundation/scan_task.h"
#include "platform/folder_handle.h"
#include "tasks/export_outcome.h"
#include "tasks/export_workspace.h"
#include "tasks/inode_exporters.h"
#include "tasks/output_place.h"

namespace quillmar::tasks {

/// The exports of one recovery job: its exporters, its own export folder at the top of the destination, and what
/// it found out about the destination's place.
class DeletedFileExporter {
public:
    DeletedFileExporter(const InodeExporters& exporters, const platform::FolderHandle& destination);

    /// Exports the file into output. A Sleuth Kit address of a task that scanned an image file (source kind
    /// "image") is read from that image itself, with icat as the file system its boot sector names (NTFS, FAT,
    /// exFAT with icat's recovery flag; not exported for another), at the start the drive table gives the image's
    /// volume; "recovery-image-unreadable" when the image cannot be read. Otherwise the drive letter comes from the
    /// task's source, else from the file's tree path ("recovery-bad-drive" without one); an export whose
    /// destination lies on that letter's volume is refused ("recovery-dest-on-source"). A mirror image of the
    /// volume in the task's working folder is read instead of the volume where a route allows. Not exported when no
    /// route fits the reference.
    [[nodiscard]] ExportOutcome try_export_deleted(const foundation::ScanTask& task,
        const foundation::RecoveredFile& file, std::string_view inode, OutputSlot& output);

private:
    [[nodiscard]] bool destination_on_source(char letter);
    [[nodiscard]] ExportOutcome export_from_image(const std::string& image, std::string_view inode, OutputSlot& output);

    const InodeExporters& m_exporters;
    const platform::FolderHandle& m_destination;
    ExportWorkspace m_workspace;
    std::map<char, bool> m_on_source;
};

/// The error of a write to the destination: "recovery-write-failed" with the system's text, or, when every name
/// was taken, "recovery-no-free-name".
[[nodiscard]] ExportOutcome write_failed_error(const core::Error& error);

/// "\\.\X:" of the letter.
[[nodiscard]] std::string letter_device_text(char letter);

/// The mirror image's path as a device text.
[[nodiscard]] std::string mirror_device_text(const std::filesystem::path& mirror_image);

} // namespace quillmar::tasks

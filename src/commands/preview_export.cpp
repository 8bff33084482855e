// The preview's export attempts by inode reference form.
#include "commands/preview_export.h"

#include <algorithm>

#include <fmt/format.h>

#include "commands/preview_rules.h"
#include "core/key_number.h"
#include "exfat/source_key.h"
#include "fat/fat_source_key.h"
#include "platform/device_paths.h"
#include "platform/file_system.h"
#include "tools/tool_arguments.h"

namespace quillmar::commands {

namespace {

// Tries the export routes for one deleted file in a fixed order and keeps the path of the first
// that leaves a non-empty file. run tests the reference text against each form, and every step
// after the first also requires that nothing has been produced yet. A route picks a file name in
// the export folder, calls an exporter and passes the outcome to keep_if_produced, the only place
// that sets m_produced. The icat routes share one lookup of the tool. An object serves a single
// run, since its result is never reset.
class Attempts {
public:
    Attempts(
        const PreviewExportRequest& request, const std::filesystem::path& folder, const PreviewExporters& exporters)
        : m_request(request)
        , m_folder(folder)
        , m_exporters(exporters)
    {
    }

    std::optional<std::filesystem::path> run()
    {
        const std::string& inode = m_request.inode;
        // These tests are separate ifs, not an else chain: a reference may fit several forms, and
        // when one form's route produces nothing, the next that fits still gets its turn.
        if (const auto key = fat::parse_fat32_source_key(inode))
            fat32(*key);
        if (const auto key = exfat::parse_exfat_source_key(inode); key && !m_produced)
            exfat_key(*key);
        if (const auto number = core::parse_key_number<std::uint64_t>(inode); number && !m_produced)
            record_number(*number);
        if (inode.find('-') != std::string::npos && !m_produced)
            dashed_address();
        // A dashed reference that passes this test gets a further exFAT attempt here, under
        // another file name, once dashed_address has produced nothing.
        if (tools::is_tsk_inode(inode) && !m_produced)
            other_address();
        return m_produced;
    }

private:
    // The key's size when it lies strictly between 0 and the byte limit, else the limit.
    std::uint64_t bytes_for(std::uint64_t key_size) const
    {
        // With a limit of 2048, a key size of 500 asks for 500 bytes, while 0, 2048 and 5000 each
        // ask for 2048.
        return key_size > 0 && key_size < m_request.byte_limit ? key_size : m_request.byte_limit;
    }

    std::filesystem::path file(const std::string& name) const { return m_folder / name; }

    std::string tsk_name() const
    {
        std::string name = m_request.inode;
        // For example, 5-128-1 becomes 5_128_1; the exporters still receive the reference with its
        // dashes.
        std::replace(name.begin(), name.end(), '-', '_');
        return name;
    }

    // A call has produced a file when it reported success and left a non-empty regular file.
    bool keep_if_produced(bool succeeded, const std::filesystem::path& path)
    {
        if (succeeded && names_non_empty_file(path))
            m_produced = path;
        // Routes start only while m_produced is empty, so this answer tells whether the present
        // call filled it.
        return m_produced.has_value();
    }

    const std::optional<std::filesystem::path>& icat()
    {
        // The flag is kept apart from m_icat so that a failed lookup is remembered too and not
        // repeated by the next route.
        if (!m_icat_looked_up) {
            m_icat = m_exporters.locate_icat();
            m_icat_looked_up = true;
        }
        return m_icat;
    }

    std::string device() const { return platform::volume_device_path_of(m_request.letter); }

    void fat32(const fat::Fat32KeyFields& key)
    {
        // The name carries the key's full size even when fewer bytes are asked for: cluster 7 with
        // size 5000 gives fat_7_5000.
        const auto path = file(fmt::format("fat_{}_{}", key.cluster, key.size));
        keep_if_produced(
            m_exporters.export_fat32(m_request.letter, key.cluster, bytes_for(key.size), path.string()), path);
    }

    void exfat_key(const exfat::ExfatKeyFields& key)
    {
        const auto path = file(fmt::format("exfat_{}_{}_{}", key.first_cluster, key.offset, key.size));
        exfat::ExfatExportRequest request;
        request.first_cluster = key.first_cluster;
        request.offset = key.offset;
        // Only size is capped; offset and valid_size go through as the key states them.
        request.size = bytes_for(key.size);
        request.no_fat_chain = key.no_fat_chain;
        request.file_name = m_request.display_name;
        request.valid_size = key.valid_size;
        keep_if_produced(m_exporters.preview_exfat(m_request.letter, request, path.string()), path);
    }

    void record_number(std::uint64_t number)
    {
        const auto path = file(fmt::format("frn_{}", number));
        if (!m_request.capped_ntfs_route) {
            const bool exported = m_exporters.export_ntfs(m_request.letter, number, path.string());
            // export_ntfs takes no byte limit, so its file is cut to the cap before it is judged
            // and kept.
            if (exported)
                trim_preview_file(path);
            if (keep_if_produced(exported, path))
                return;
        }
        // Reached when the capped route is asked for or the whole-file export left nothing usable;
        // icat then writes to the same path.
        if (const auto& icat_path = icat())
            keep_if_produced(m_exporters.icat_preview_ntfs_disk(
                                 *icat_path, m_request.letter, std::to_string(number), path.string(), preview_byte_cap),
                path);
    }

    void dashed_address()
    {
        const auto& icat_path = icat();
        if (!icat_path)
            return;
        const auto path = file(fmt::format("icat_{}", tsk_name()));
        // The form alone does not settle the file system, so NTFS is tried first and exFAT second,
        // both into one path.
        if (keep_if_produced(
                m_exporters.icat_preview_ntfs(*icat_path, device(), m_request.inode, path.string(), preview_byte_cap),
                path))
            return;
        keep_if_produced(
            m_exporters.icat_preview_exfat(*icat_path, device(), m_request.inode, path.string(), preview_byte_cap),
            path);
    }

    void other_address()
    {
        const auto& icat_path = icat();
        if (!icat_path)
            return;
        const auto path = file(fmt::format("icat_exfat_{}", tsk_name()));
        keep_if_produced(
            m_exporters.icat_preview_exfat(*icat_path, device(), m_request.inode, path.string(), preview_byte_cap),
            path);
    }

    // These are references, so the request, folder and exporters must outlive the object;
    // export_for_preview ensures it by using a temporary within one expression.
    const PreviewExportRequest& m_request;
    const std::filesystem::path& m_folder;
    const PreviewExporters& m_exporters;
    std::optional<std::filesystem::path> m_produced;
    std::optional<std::filesystem::path> m_icat;
    bool m_icat_looked_up { false };
};

} // namespace

std::optional<std::filesystem::path> export_for_preview(
    const PreviewExportRequest& request, const std::filesystem::path& folder, const PreviewExporters& exporters)
{
    return Attempts(request, folder, exporters).run();
}

bool names_non_empty_file(const std::filesystem::path& path)
{
    std::error_code error;
    // symlink_status does not follow links, so a link is turned away here, before file_size, which
    // would follow it.
    const auto status = std::filesystem::symlink_status(path, error);
    if (error || !std::filesystem::is_regular_file(status))
        return false;
    const auto size = std::filesystem::file_size(path, error);
    // On failure file_size returns the largest value, not 0, so the error has to be tested as
    // well.
    return !error && size != 0;
}

void trim_preview_file(const std::filesystem::path& path)
{
    (void)platform::truncate_file(path, preview_byte_cap);
}

} // namespace quillmar::commands

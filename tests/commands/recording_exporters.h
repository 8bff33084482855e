// Preview exporters that write down each export they are asked for ("ntfs E 42 frn_42") and, when the test says
// so, succeed by writing a given content to the export file.
#pragma once

#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "commands/preview_exporters.h"

namespace quillmar::testing {

class RecordingExporters final : public commands::PreviewExporters {
public:
    /// What a successful export of each kind ("fat32", "exfat", "ntfs", "icat_ntfs_disk", "icat_ntfs",
    /// "icat_exfat") writes; a kind without an entry fails.
    std::map<std::string, std::string> content;
    /// What locate_icat answers.
    std::optional<std::filesystem::path> icat { "/usr/bin/icat" };

    bool export_fat32(char letter, std::uint32_t first_cluster, std::uint64_t byte_count,
        const std::string& destination) const override
    {
        return run("fat32", fmt::format("{} {} {}", letter, first_cluster, byte_count), destination);
    }
    bool preview_exfat(
        char letter, const exfat::ExfatExportRequest& request, const std::string& destination) const override
    {
        return run("exfat",
            fmt::format("{} {} {} {} {} {}{}", letter, request.first_cluster, request.offset, request.size,
                request.no_fat_chain ? "nc" : "fat", request.file_name,
                request.valid_size ? fmt::format(" valid {}", *request.valid_size) : ""),
            destination);
    }
    bool export_ntfs(char letter, std::uint64_t record_number, const std::string& destination) const override
    {
        return run("ntfs", fmt::format("{} {}", letter, record_number), destination);
    }
    std::optional<std::filesystem::path> locate_icat() const override { return icat; }
    bool icat_preview_ntfs_disk(const std::filesystem::path&, char letter, const std::string& inode,
        const std::string& destination, std::uint64_t byte_limit) const override
    {
        return run("icat_ntfs_disk", fmt::format("{} {} {}", letter, inode, byte_limit), destination);
    }
    bool icat_preview_ntfs(const std::filesystem::path&, const std::string& device, const std::string& inode,
        const std::string& destination, std::uint64_t byte_limit) const override
    {
        return run("icat_ntfs", fmt::format("{} {} {}", device, inode, byte_limit), destination);
    }
    bool icat_preview_exfat(const std::filesystem::path&, const std::string& device, const std::string& inode,
        const std::string& destination, std::uint64_t byte_limit) const override
    {
        return run("icat_exfat", fmt::format("{} {} {}", device, inode, byte_limit), destination);
    }

    /// One line per export: the kind, its arguments and the export file's name.
    std::vector<std::string> lines() const
    {
        std::lock_guard lock(m_mutex);
        return m_lines;
    }
    /// The export files asked for, in order.
    std::vector<std::filesystem::path> destinations() const
    {
        std::lock_guard lock(m_mutex);
        return m_destinations;
    }

private:
    bool run(const std::string& kind, const std::string& arguments, const std::string& destination) const
    {
        const std::filesystem::path path(destination);
        std::lock_guard lock(m_mutex);
        m_lines.push_back(fmt::format("{} {} {}", kind, arguments, path.filename().string()));
        m_destinations.push_back(path);
        const auto found = content.find(kind);
        if (found == content.end())
            return false;
        std::ofstream(path, std::ios::binary) << found->second;
        return true;
    }

    mutable std::mutex m_mutex;
    mutable std::vector<std::string> m_lines;
    mutable std::vector<std::filesystem::path> m_destinations;
};

} // namespace quillmar::testing

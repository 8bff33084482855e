// The exports a preview may ask of the engines and of icat, each writing at most a capped number of bytes of one
// deleted file into an export file: the real ones over the engines and one export route, or a test's fakes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "exfat/export.h"
#include "ipc/export_route.h"

namespace quillmar::commands {

/// Each export answers whether it reported success; what it wrote is judged by the caller, and why it failed is of
/// no further use to a preview.
class PreviewExporters {
public:
    virtual ~PreviewExporters() = default;

    /// At most byte_count bytes of the FAT file whose data starts at first_cluster on the letter's volume.
    [[nodiscard]] virtual bool export_fat32(
        char letter, std::uint32_t first_cluster, std::uint64_t byte_count, const std::string& destination) const = 0;
    /// The exFAT file of the request (its size the byte count) on the letter's volume.
    [[nodiscard]] virtual bool preview_exfat(
        char letter, const exfat::ExfatExportRequest& request, const std::string& destination) const = 0;
    /// The whole deleted NTFS file of that record on the letter's volume.
    [[nodiscard]] virtual bool export_ntfs(
        char letter, std::uint64_t record_number, const std::string& destination) const = 0;
    /// icat as the effective tool configuration resolves it, or none.
    [[nodiscard]] virtual std::optional<std::filesystem::path> locate_icat() const = 0;
    /// The first byte_limit bytes icat gives for the inode on the letter's NTFS volume, else on its disk.
    [[nodiscard]] virtual bool icat_preview_ntfs_disk(const std::filesystem::path& icat, char letter,
        const std::string& inode, const std::string& destination, std::uint64_t byte_limit) const = 0;
    /// The first byte_limit bytes icat gives for the inode on the NTFS volume at device.
    [[nodiscard]] virtual bool icat_preview_ntfs(const std::filesystem::path& icat, const std::string& device,
        const std::string& inode, const std::string& destination, std::uint64_t byte_limit) const = 0;
    /// The first byte_limit bytes icat gives for the inode on the exFAT volume at device.
    [[nodiscard]] virtual bool icat_preview_exfat(const std::filesystem::path& icat, const std::string& device,
        const std::string& inode, const std::string& destination, std::uint64_t byte_limit) const = 0;
};

/// The engines' and the icat runners' exports over one export route.
class EnginePreviewExporters final : public PreviewExporters {
public:
    explicit EnginePreviewExporters(ipc::ExportRoute route = ipc::ExportRoute())
        : m_route(std::move(route))
    {
    }

    [[nodiscard]] bool export_fat32(char letter, std::uint32_t first_cluster, std::uint64_t byte_count,
        const std::string& destination) const override;
    [[nodiscard]] bool preview_exfat(
        char letter, const exfat::ExfatExportRequest& request, const std::string& destination) const override;
    [[nodiscard]] bool export_ntfs(
        char letter, std::uint64_t record_number, const std::string& destination) const override;
    [[nodiscard]] std::optional<std::filesystem::path> locate_icat() const override;
    [[nodiscard]] bool icat_preview_ntfs_disk(const std::filesystem::path& icat, char letter, const std::string& inode,
        const std::string& destination, std::uint64_t byte_limit) const override;
    [[nodiscard]] bool icat_preview_ntfs(const std::filesystem::path& icat, const std::string& device,
        const std::string& inode, const std::string& destination, std::uint64_t byte_limit) const override;
    [[nodiscard]] bool icat_preview_exfat(const std::filesystem::path& icat, const std::string& device,
        const std::string& inode, const std::string& destination, std::uint64_t byte_limit) const override;

private:
    ipc::ExportRoute m_route;
};

} // namespace quillmar::commands

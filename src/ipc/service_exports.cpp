// The four export requests and their common steps.
#include "ipc/service_exports.h"

#include <filesystem>

#include <fmt/format.h>

#include "ipc/pipe_client.h"
#include "ipc/service_control.h"
#include "ipc/service_status.h"
#include "platform/file_system.h"

namespace quillmar::ipc {

using namespace std::chrono_literals;

static constexpr std::chrono::milliseconds export_timeout = 180s;

core::Result<void> export_no_data_error(const std::string& dest, std::string_view kind_word)
{
    std::error_code error;
    const auto size = std::filesystem::file_size(dest, error);
    if (!error && size > 0)
        return {};
    return core::fail(core::ErrorCode::Io, fmt::format("{} produced no data (record may be overwritten)", kind_word));
}

static std::string drive_letter_text(char letter)
{
    if (letter >= 'a' && letter <= 'z')
        letter = static_cast<char>(letter - 'a' + 'A');
    return std::string(1, letter);
}

static core::Result<void> export_through_service(
    const IpcRequest& request, const std::string& dest, std::string_view kind_word)
{
    const ServiceAvailability availability = ensure_service_running();
    if (!availability.available)
        return core::fail(core::ErrorCode::AccessDenied, availability.message);
    const std::filesystem::path parent = std::filesystem::path(dest).parent_path();
    if (!parent.empty())
        TRY_VOID(platform::create_folders(parent));
    if (auto reply = pipe_request(request, export_timeout); !reply)
        return core::fail(core::ErrorCode::Io, reply.error().display());
    clear_service_status_cache();
    return export_no_data_error(dest, kind_word);
}

core::Result<void> export_ntfs_via_service(char letter, std::uint64_t frn, const std::string& dest)
{
    return export_through_service(
        ExportNtfsFrnRequest { drive_letter_text(letter), frn, dest }, dest, "service NTFS export");
}

core::Result<void> export_fat32_via_service(
    char letter, std::uint32_t cluster, std::uint64_t size_bytes, const std::string& dest)
{
    return export_through_service(
        ExportFat32Request { drive_letter_text(letter), cluster, size_bytes, dest }, dest, "service FAT32 export");
}

core::Result<void> export_exfat_via_service(char letter, std::uint32_t cluster, std::uint32_t offset_in_cluster_bytes,
    std::uint64_t size_bytes, bool no_fat_chain, std::optional<std::string> filename, const std::string& dest)
{
    return export_through_service(ExportExfatRequest { drive_letter_text(letter), cluster, offset_in_cluster_bytes,
                                      size_bytes, no_fat_chain, std::move(filename), dest },
        dest, "service exFAT export");
}

core::Result<void> icat_via_service(const std::string& fs, const std::string& device, const std::string& inode,
    SectorOffset offset, const std::string& dest, bool recover, std::uint64_t max_bytes)
{
    return export_through_service(
        IcatToFileRequest { fs, device, inode, offset, dest, recover, max_bytes }, dest, "service icat");
}

} // namespace quillmar::ipc

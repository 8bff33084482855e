// Single-file exports done by the privileged service: it reads the raw volume and writes the file; these calls ask
// for it and check that a non-empty file arrived. Callers fall back to their own route on any error but a lack of
// room at the destination, which their own route would meet as well.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"
#include "ipc/messages.h"
#include "ipc/pipe_client.h"

namespace quillmar::ipc {

/// Succeeds when dest exists and is not empty; otherwise Io "{kind_word} produced no data (record may be
/// overwritten)".
[[nodiscard]] core::Result<void> export_no_data_error(const std::string& dest, std::string_view kind_word);

/// A failed export request as an error. The service writes a failed OS call as "{system text} (os error {number})";
/// a reply whose message ends with a number of no room (platform::os_error_of_number's NoSpace), as when the
/// service cannot write the destination for lack of room, is that NoSpace error with the system's text ("No space
/// left on device (os error 28)"). Every other failure is Io with the request error's display text.
[[nodiscard]] core::Error export_request_error(const IpcClientError& error);

/// The requests of the four exports. A drive letter a-z is sent upper-cased, any other character as it is.
[[nodiscard]] ExportNtfsFrnRequest ntfs_export_request(char letter, std::uint64_t frn, const std::string& dest);
[[nodiscard]] ExportFat32Request fat32_export_request(
    char letter, std::uint32_t cluster, std::uint64_t size_bytes, const std::string& dest);
[[nodiscard]] ExportExfatRequest exfat_export_request(char letter, std::uint32_t cluster,
    std::uint32_t offset_in_cluster_bytes, std::uint64_t size_bytes, bool no_fat_chain,
    std::optional<std::string> filename, const std::string& dest);

/// "service NTFS export", "service FAT32 export", "service exFAT export" or "service icat" for the four export
/// requests; none for any other request.
[[nodiscard]] std::optional<std::string_view> export_kind_word(const IpcRequest& request);

/// Sends one of the four export requests as the functions below do; InvalidArgument for any other request.
[[nodiscard]] core::Result<void> send_export_request(const IpcRequest& request);

/// Each of the four: makes sure the service runs (AccessDenied with the answer's message when it does not, and
/// nothing is sent), creates dest's missing parent folders, sends the request (180 s), and on `Ok` clears the
/// status cache and checks dest with export_no_data_error. A failed request is export_request_error's error.
/// A drive letter a-z is sent upper-cased, any other character as it is.
[[nodiscard]] core::Result<void> export_ntfs_via_service(char letter, std::uint64_t frn, const std::string& dest);
[[nodiscard]] core::Result<void> export_fat32_via_service(
    char letter, std::uint32_t cluster, std::uint64_t size_bytes, const std::string& dest);
[[nodiscard]] core::Result<void> export_exfat_via_service(char letter, std::uint32_t cluster,
    std::uint32_t offset_in_cluster_bytes, std::uint64_t size_bytes, bool no_fat_chain,
    std::optional<std::string> filename, const std::string& dest);
/// max_bytes 0 means no cap; fs, device and inode are sent as they are.
[[nodiscard]] core::Result<void> icat_via_service(const std::string& fs, const std::string& device,
    const std::string& inode, SectorOffset offset, const std::string& dest, bool recover, std::uint64_t max_bytes);

} // namespace quillmar::ipc

// Where an export or an icat run writes for a client: a destination checked and translated to a native path, never
// on the volume being read, and made with the client's own rights (folders and file), so the service writes only
// where its client could have written; the destination shows the whole result or what stood there before.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/device_paths.h"
#include "platform/drive_table.h"
#include "platform/output_file.h"
#include "platform/peer_output.h"
#include "service/client_peer.h"
#include "service/request_checks.h"

namespace quillmar::service {

/// check_export_destination, then destination_native_path: the native path to write, or the refusal.
[[nodiscard]] Checked<std::filesystem::path> checked_destination(
    std::string_view destination, const platform::DriveTable& table);

/// Refuses a destination on the volume that source names: on the file system of the device it reads (or of a
/// partition of that disk), inside the mount folder of its letter, or the very image file it reads.
/// "export destination is on the source volume".
[[nodiscard]] Checked<void> check_not_on_source(
    const std::filesystem::path& destination, const platform::DeviceAddress& source, const platform::DriveTable& table);

/// Creates the destination's missing parent folders as the client; the I/O error's text on failure.
[[nodiscard]] Checked<void> create_destination_folders(
    const ClientPeer& peer, const std::filesystem::path& destination);

/// The destination as a sink for an engine or a tool, written as the client: the bytes go to a file of their own
/// beside it (platform::PeerOutputFile), made only when the first bytes arrive, and the destination is created or
/// replaced only by commit(). A run that fails or is left uncommitted leaves what was there untouched.
class ClientFileSink final : public platform::ByteSink {
public:
    ClientFileSink(ClientPeer peer, std::filesystem::path destination)
        : m_peer(std::move(peer))
        , m_destination(std::move(destination))
    {
    }

    /// Makes the file first when this is the first non-empty write; Io with the reason when that fails (something
    /// other than a regular file at the destination included).
    [[nodiscard]] core::Result<void> write_all(core::Bytes bytes) override;

    /// The file written so far becomes the destination; the I/O error's text when that fails, "exported file is
    /// empty" when no bytes arrived.
    [[nodiscard]] Checked<void> commit();

    std::uint64_t bytes_written() const { return m_bytes_written; }
    /// Why the destination could not be opened, once that happened.
    const std::optional<std::string>& open_error() const { return m_open_error; }

private:
    ClientPeer m_peer;
    std::filesystem::path m_destination;
    std::optional<platform::PeerOutputFile> m_file;
    std::optional<std::string> m_open_error;
    std::uint64_t m_bytes_written { 0 };
};

} // namespace quillmar::service

// Destinations: checks, the source-volume test, and the client's own folders and file.
#include "service/export_destination.h"

#include "devices/source_volume.h"
#include "platform/peer_output.h"

namespace quillmar::service {

namespace {

// Decides where a client's output may land and stores it there. A caller turns the client's text
// into a native path, compares it with the volume being read, creates the folders, then writes
// through the sink and commits. Folder creation and the sink's file both use the peer's identity,
// and refusals come back as text for the reply.
constexpr std::string_view on_source_volume = "export destination is on the source volume";
constexpr std::string_view empty_export = "exported file is empty";

} // namespace

Checked<std::filesystem::path> checked_destination(std::string_view destination, const platform::DriveTable& table)
{
    if (auto form = check_export_destination(destination); !form)
        return core::failure(std::move(form.error()));
    return destination_native_path(destination, table);
}

Checked<void> check_not_on_source(
    const std::filesystem::path& destination, const platform::DeviceAddress& source, const platform::DriveTable& table)
{
    if (devices::lies_on_source_volume(destination, source, table))
        return core::failure(std::string(on_source_volume));
    return {};
}

Checked<void> create_destination_folders(const ClientPeer& peer, const std::filesystem::path& destination)
{
    const std::filesystem::path parent = destination.parent_path();
    // A bare file name has no parent, so there is nothing to create.
    if (parent.empty())
        return {};
    if (auto created = platform::create_folders_as(peer.identity(), parent); !created)
        return core::failure(std::move(created.error().message));
    return {};
}

core::Result<void> ClientFileSink::write_all(core::Bytes bytes)
{
    if (bytes.empty())
        return {};
    // The first failure to open is kept: later writes get the same text without another attempt.
    if (m_open_error)
        return core::fail(core::ErrorCode::Io, *m_open_error);
    if (!m_file) {
        auto opened = platform::PeerOutputFile::create_beside(m_peer.identity(), m_destination);
        if (!opened) {
            m_open_error = std::move(opened.error().message);
            return core::fail(core::ErrorCode::Io, *m_open_error);
        }
        m_file.emplace(std::move(*opened));
    }
    platform::DescriptorSink file(m_file->descriptor());
    // A failed write returns before the count grows, so m_bytes_written covers only writes that
    // succeeded.
    TRY_VOID(file.write_all(bytes));
    m_bytes_written += bytes.size();
    return {};
}

Checked<void> ClientFileSink::commit()
{
    // The file can exist with a count of 0 when its first write failed, so both are tested.
    if (!m_file || m_bytes_written == 0)
        return core::failure(std::string(empty_export));
    if (auto committed = m_file->commit(m_bytes_written); !committed)
        return core::failure(std::move(committed.error().message));
    return {};
}

} // namespace quillmar::service

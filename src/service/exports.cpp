// The common frame of the exports and the three engine calls.
#include "service/exports.h"

#include <functional>

#include "exfat/export.h"
#include "exfat/volume.h"
#include "fat/fat_export.h"
#include "ipc/volume_opener.h"
#include "ntfs/export_local.h"
#include "ntfs/frn.h"
#include "platform/drive_table.h"
#include "service/export_destination.h"

namespace quillmar::service {

namespace {

// Reads the volume of the letter into the sink.
using EngineExport = std::function<core::Result<void>(char letter, platform::ByteSink& sink)>;

ServiceReply refuse(std::string_view message)
{
    return error_reply(ipc::error_code_export, message);
}

// Runs the steps the three exports share. The engine is called last, so a request refused by a
// check opens no volume, and the folders are made only after the checks, so such a refusal creates
// nothing on disk either.
ServiceReply export_frame(
    std::string_view letter_text, std::string_view dest, const ClientPeer& peer, const EngineExport& engine)
{
    const auto letter = parse_drive_letter(letter_text);
    if (!letter)
        return refuse(letter.error());
    // One table serves both the translation of the destination and the source test, so the two
    // work from the same mapping of letters.
    const auto table = platform::current_drive_table();
    const auto destination = checked_destination(dest, *table);
    if (!destination)
        return refuse(destination.error());
    // A letter the table lacks is the engine's to report, as its open fails.
    if (auto source = platform::resolve_volume_letter(*letter, *table)) {
        if (auto clear = check_not_on_source(*destination, *source, *table); !clear)
            return refuse(clear.error());
    }
    if (auto folders = create_destination_folders(peer, *destination); !folders)
        return refuse(folders.error());
    ClientFileSink sink(peer, *destination);
    // A write error of the sink can reach the reply only through the engine's result, as
    // open_error() is not asked here.
    if (auto exported = engine(*letter, sink); !exported)
        return refuse(exported.error().message);
    // An engine may succeed without writing a byte; commit() then refuses.
    if (auto committed = sink.commit(); !committed)
        return refuse(committed.error());
    return done_reply();
}

// The service itself is the one the fallback of an ordinary open would ask.
const ipc::VolumeOpener& direct_opener()
{
    // Built on the first call and shared by later ones; C++ makes the initialisation of a local
    // static safe when several request threads arrive together.
    static const ipc::VolumeOpener opener = ipc::VolumeOpener::direct_only();
    return opener;
}

} // namespace

ServiceReply run_export(const ipc::ExportNtfsFrnRequest& request, const ClientPeer& peer)
{
    // The lambda holds request by reference, which is sound because export_frame calls the engine
    // before it returns.
    return export_frame(
        request.letter, request.dest, peer, [&](char letter, platform::ByteSink& sink) -> core::Result<void> {
            // Must stay alive as long as mft, which is opened with a pointer to this source's
            // reader.
            ntfs::NtfsExportSource source = TRY(ntfs::open_ntfs_export_source(letter, direct_opener()));
            const ntfs::MftReader mft
                = TRY(ntfs::MftReader::open({ &source.volume.reader(), source.geometry, source.base_offset }));
            return ntfs::export_record_data(mft, ntfs::frn_of(request.frn), sink);
        });
}

ServiceReply run_export(const ipc::ExportFat32Request& request, const ClientPeer& peer)
{
    return export_frame(
        request.letter, request.dest, peer, [&](char letter, platform::ByteSink& sink) -> core::Result<void> {
            // Kept in a local so that its reader stays valid until the export has returned.
            const ipc::OpenedVolume volume = TRY(direct_opener().open(letter));
            TRY_VOID(fat::export_fat32_from_volume(volume.reader(), request.cluster, request.size, sink));
            return {};
        });
}

ServiceReply run_export(const ipc::ExportExfatRequest& request, const ClientPeer& peer)
{
    return export_frame(
        request.letter, request.dest, peer, [&](char letter, platform::ByteSink& sink) -> core::Result<void> {
            const ipc::OpenedVolume volume = TRY(direct_opener().open(letter));
            // The geometry is read from the volume itself on each request; a failure here ends the
            // export before the sink has made a file.
            const exfat::ExfatGeometry geometry = TRY(exfat::read_exfat_geometry(volume.reader()));
            // The values are matched by position, so their order must follow the fields of
            // ExfatExportRequest. An absent filename becomes an empty string.
            const exfat::ExfatExportRequest key { request.cluster, request.offset, request.size, request.no_fat_chain,
                request.filename.value_or(""), request.valid_size };
            return exfat::export_exfat_to_sink(
                geometry, volume.reader(), key, sink, exfat::starts_with_indexed_signature);
        });
}

} // namespace quillmar::service

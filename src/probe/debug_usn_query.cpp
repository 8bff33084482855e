// The debug change-journal view.
#include "probe/debug_usn_query.h"

#include <algorithm>
#include <vector>

#include <fmt/format.h>

#include "core/byte_reader.h"
#include "ntfs/usn_journal_volume.h"
#include "ntfs/usn_pass.h"
#include "ntfs/usn_record.h"
#include "probe/probe_scan.h"

namespace quillmar::probe {

namespace {

// Reads the newest stretch of a volume's change journal buffer by buffer and counts how its
// records relate to one folder. The folder overload looks up the folder and opens the journal, the
// other drives the reads, and each buffer is split into records that are judged one by one. A
// single JournalWalk carries the report and the pending set through all buffers, so a nameless
// record can be paired with a named one from a later read.
constexpr std::size_t read_buffer_bytes = 0x40000;
// Each returned buffer begins with the USN to continue from; its records follow.
constexpr std::size_t next_usn_bytes = 8;

// Context and report are references and must outlive the walk. What is left in pending at the end
// becomes unpaired_v4.
struct JournalWalk {
    const ntfs::UsnPassContext& context;
    UsnDebugReport& report;
    ntfs::FrnSet pending;
};

// Judges one record as the scan would: every named record with fresh sets, so nothing is deduplicated.
void count_record(JournalWalk& walk, const ntfs::UsnRecord& record)
{
    const bool deletion = ntfs::usn_record_qualifies(record.reason);
    const bool in_folder = record.parent == walk.report.dir_frn;
    if (record.name.empty()) {
        if (deletion && in_folder)
            walk.pending.insert(record.frn);
        return;
    }
    if (deletion)
        ++walk.report.delete_reason;
    if (in_folder)
        ++walk.report.parent_match;
    ntfs::UsnPassState state;
    ntfs::add_usn_deleted_item(record, walk.context, state, walk.pending);
    // The state is new for each record, so an entry in it can only come from this one.
    if (!state.entries.empty())
        ++walk.report.accepted;
    ++walk.report.parsed;
}

std::uint32_t u32_at(core::Bytes bytes, std::size_t offset)
{
    return core::read_u32_le(bytes, offset).value_or(0);
}

void count_buffer(JournalWalk& walk, core::Bytes output)
{
    std::size_t offset = next_usn_bytes;
    // The caller passes at least 8 bytes, so the first subtraction cannot wrap.
    while (output.size() - offset >= ntfs::usn_record_min_bytes) {
        const auto record = ntfs::parse_usn_record(output, offset);
        if (record) {
            offset += record->record_length;
            count_record(walk, *record);
            continue;
        }
        std::uint32_t const length = u32_at(output, offset);
        // A record that does not parse is stepped over by its own length if that is at least 8 and
        // fits, otherwise by 8 bytes, so the loop always advances. With 100 bytes left, a length
        // of 72 steps 72, while 0 or 200 steps 8.
        const bool steppable = length >= 8 && length <= output.size() - offset;
        offset += steppable ? length : 8;
    }
}

} // namespace

core::Result<UsnDebugReport> debug_usn_query(
    ntfs::UsnJournalControls& journal, const std::string& folder, const ntfs::FolderFileId& folder_id)
{
    UsnDebugReport report;
    report.dir_ref = folder_id.file_ref;
    report.dir_frn = folder_id.frn;
    const auto data = journal.query_journal();
    if (!data)
        return core::fail(core::ErrorCode::Io, fmt::format("QUERY_USN_JOURNAL: {}", data.error().message));
    report.first_usn = data->first_usn;
    report.next_usn = data->next_usn;
    if (data->next_usn <= data->first_usn)
        return report;

    const ntfs::UsnPassContext context { folder, folder_id.file_ref, folder_id.frn, nullptr, nullptr, false };
    JournalWalk walk { context, report, {} };
    std::vector<std::uint8_t> buffer(read_buffer_bytes);
    // With first_usn 1000, a next_usn of 9000000 starts the walk at 1000000, while 5000000 makes
    // the difference negative and starts it at 1000.
    std::int64_t position = std::max(data->first_usn, data->next_usn - debug_usn_window);
    std::uint16_t max_version = 4;
    bool restarted = false;
    while (position < data->next_usn) {
        ntfs::ReadUsnJournalData request;
        request.start_usn = position;
        request.usn_journal_id = data->usn_journal_id;
        request.max_major_version = max_version;
        const auto returned = journal.read_journal(request, buffer);
        if (!returned) {
            std::uint32_t const code = returned.error().code;
            if (code == ntfs::journal_status::handle_eof)
                break;
            if (code != ntfs::journal_status::invalid_parameter)
                return core::fail(core::ErrorCode::Io, fmt::format("READ_USN_JOURNAL: {}", returned.error().message));
            // The lower version stays for the rest of the walk, so this retry at the same position
            // happens once.
            if (max_version == 4) {
                max_version = 2;
                continue;
            }
            // One restart at most keeps a lasting error from looping; the walk then ends with the
            // counts it has.
            if (position == data->first_usn || restarted)
                break;
            position = data->first_usn;
            restarted = true;
            continue;
        }
        std::size_t const length = std::min(*returned, buffer.size());
        if (length < next_usn_bytes)
            break;
        const core::Bytes output(buffer.data(), length);
        std::int64_t const next_read = static_cast<std::int64_t>(core::read_u64_le(output, 0).value_or(0));
        count_buffer(walk, output);
        // The buffer's records are already counted here; a position that does not move forward
        // would repeat the same read for ever.
        if (next_read <= position)
            break;
        position = next_read;
    }
    report.unpaired_v4 = walk.pending.size();
    return report;
}

core::Result<UsnDebugReport> debug_usn_query(const std::string& folder, const ntfs::NtfsScanEnvironment& environment)
{
    const auto letter = probe_drive_letter(folder);
    if (!letter)
        return core::fail(core::ErrorCode::NotFound, "Cannot identify drive letter");
    const ntfs::NtfsVolume volume = TRY(environment.open_volume(*letter));
    const std::string path = probe_scan_path(folder);
    const ntfs::FolderFileId id = TRY(ntfs::query_folder_file_id(environment, volume, path));
    // The callback refers to volume, which is declared earlier and therefore outlives the journal.
    ntfs::VolumeUsnJournal journal
        = ntfs::VolumeUsnJournal::open(*volume.mft, [&] { return environment.live_view(volume); });
    return debug_usn_query(journal, path, id);
}

} // namespace quillmar::probe

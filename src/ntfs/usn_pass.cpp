// The change-journal pass.
#include "ntfs/usn_pass.h"

#include <algorithm>

#include <fmt/format.h>

#include "core/checked_math.h"
#include "core/windows_path.h"
#include "ntfs/noise_filter.h"
#include "ntfs/parent_map_paths.h"
#include "ntfs/scope_path.h"
#include "ntfs/usn_journal_volume.h"
#include "platform/device_paths.h"

namespace quillmar::ntfs {

namespace {

constexpr std::size_t usn_buffer_bytes = 0x40000;
// USNs are byte positions, so this limits a read to about the last 8 MB of the journal.
constexpr std::int64_t journal_read_span = 8'000'000;
constexpr std::uint64_t enumeration_below = 4096;
constexpr std::uint64_t enumeration_above = 0x8000;
constexpr std::uint64_t hint_distance = 8192;
constexpr std::size_t strict_hint_records = 64;
constexpr std::size_t relaxed_hint_records = 8192;

bool is_scope_folder(const UsnPassContext& context, std::uint64_t parent)
{
    // A parent may arrive as a plain record number or as a full reference, so it is compared with
    // the folder in each form the context holds and with the reference reduced by frn_of.
    return parent == context.folder_frn || parent == context.folder_ref || parent == frn_of(context.folder_ref);
}

bool in_scope_frns(const UsnPassContext& context, std::uint64_t parent)
{
    return context.scope_frns != nullptr && context.scope_frns->contains(parent);
}

// The parent of a record counts as inside the scope.
bool parent_counts(const UsnPassContext& context, std::uint64_t parent)
{
    return is_scope_folder(context, parent) || context.thorough || in_scope_frns(context, parent);
}

bool has_separator(std::string_view name)
{
    return name.find_first_of("\\/") != std::string_view::npos;
}

std::uint64_t distance(std::uint64_t a, std::uint64_t b)
{
    return a > b ? a - b : b - a;
}

std::int64_t read_start(const UsnJournalData& data)
{
    // NextUsn minus the span, computed without overflow for USNs near the bottom of the range.
    std::int64_t const back = data.next_usn > journal_read_span ? data.next_usn - journal_read_span : 0;
    // With next_usn 20,000,000 the span leads back to 12,000,000; if first_usn is 15,000,000 the
    // read starts there, as older records are no longer kept.
    return std::max(back, data.first_usn);
}

std::string control_text(std::string_view control, const JournalError& error)
{
    return fmt::format("{}: {}", control, error.message);
}

// Notes the hints of a qualifying named record.
void note_hints(const UsnRecord& record, const UsnPassContext& context, RecordHints& hints)
{
    auto note = [&](std::uint64_t parent) {
        usn_candidate_filter(hints, record.frn, record.name, context.thorough);
        // The filter may refuse the name or be full, so the parent is noted only for a record that
        // has names; otherwise parent_by_record would hold records without any.
        if (hints.names_by_record.contains(record.frn))
            hints.parent_by_record[record.frn] = parent;
    };
    if (has_separator(record.name)) {
        const auto path = usn_name_path(record.name, context.folder);
        if (path && path_is_under(*path, context.folder) && record.parent != 0 && parent_counts(context, record.parent))
            note(record.parent);
        return;
    }
    if (!is_build_artifact_path(record.name, context.thorough))
        return;
    if (record.parent != 0 && parent_counts(context, record.parent)) {
        note(record.parent);
        return;
    }
    // From here the parent is missing or lies outside the scope, so the folder itself stands in as
    // parent, and only for names with a user file extension.
    if (!has_user_file_extension(record.name))
        return;
    if (record.parent == 0) {
        note(context.folder_frn);
        return;
    }
    const auto joined = usn_name_path(record.name, context.folder);
    if (joined && path_is_under(*joined, context.folder))
        note(context.folder_frn);
}

// The full path of a named record: its own path, the parent chain through the directory map, or the folder joined
// with the name.
std::optional<std::string> record_path(const UsnRecord& record, const UsnPassContext& context)
{
    if (has_separator(record.name) || context.dir_map == nullptr)
        return usn_name_path(record.name, context.folder);
    const RecordNameEntry entry { record.name, record.parent, 0, 0 };
    auto path = build_path_from_parent_map(entry, context.folder, context.folder_frn, *context.dir_map, false);
    if (!path && context.thorough)
        path = build_path_from_parent_map(entry, context.folder, context.folder_frn, *context.dir_map, true);
    if (!path)
        path = usn_name_path(record.name, context.folder);
    return path;
}

// Where a journal read stands: the USN and highest version its next call asks for, and whether the version was
// lowered or the read started over already.
struct ReadPosition {
    std::int64_t usn { 0 };
    std::uint16_t max_version { 4 };
    bool downgraded { false };
    bool restarted { false };
};

} // namespace

std::optional<std::string> usn_name_path(std::string_view name, std::string_view folder)
{
    if (!has_separator(name)) {
        const auto component = core::safe_path_component(name);
        if (!component)
            return std::nullopt;
        return core::path_join(folder, *component);
    }
    // "C:\Data\..\..\x" would pass the scope test while naming a place outside it.
    if (has_unsafe_component(name))
        return std::nullopt;
    std::string const text = core::to_backslashes(name);
    // A drive path is taken as it stands; anything else is relative to the folder: "sub/a.txt"
    // with "C:\Data" gives "C:\Data\sub\a.txt".
    if (text.size() >= 2 && text[1] == ':')
        return text;
    return core::path_join(folder, text);
}

void usn_candidate_filter(RecordHints& hints, std::uint64_t frn, std::string_view name, bool relaxed)
{
    std::size_t const limit = relaxed ? relaxed_hint_records : strict_hint_records;
    // A full table still takes further names for a record it already holds. In a strict pass the
    // 65th distinct record is dropped, while a second name for one of the first 64 goes on.
    if (hints.names_by_record.size() >= limit && !hints.names_by_record.contains(frn))
        return;
    std::size_t const cut = name.find_last_of("\\/");
    std::string_view part = cut == std::string_view::npos ? name : name.substr(cut + 1);
    if (part.empty())
        part = name;
    if (!is_build_artifact_path(part, relaxed))
        return;
    // The entry is created only here, after the refusals above, so a rejected name leaves no empty
    // one behind; note_hints relies on that.
    hints.names_by_record[frn].insert(std::string(part));
}

void add_usn_deleted_item(const UsnRecord& record, const UsnPassContext& context, UsnPassState& state, FrnSet& pending)
{
    // A pending record qualified earlier without a name. Its next named record can complete it,
    // whatever that record's own reason or parent; the path test below still applies.
    const bool in_pending = pending.contains(record.frn);
    if (!usn_record_qualifies(record.reason) && !in_pending)
        return;
    if (record.frn == context.folder_frn || record.name.empty())
        return;
    // The parent test needs no path, so it comes first: most records of a journal lie outside a folder scope.
    if (record.parent == 0 && !in_pending)
        return;
    if (record.parent != 0 && !is_scope_folder(context, record.parent) && !context.thorough
        && !in_scope_frns(context, record.parent) && !in_pending)
        return;
    const auto path = record_path(record, context);
    if (!path || !path_is_under(*path, context.folder))
        return;
    // The key joins record number and path, as in "42|C:\Data\a.txt", and lives in state, so a
    // record met again in a second read or in the enumeration adds nothing, while the same record
    // under another path is a new entry.
    if (!state.keys.insert(fmt::format("{}|{}", record.frn, *path)).second)
        return;
    usn_candidate_filter(state.hints, record.frn, record.name, context.thorough);
    if (in_pending)
        pending.erase(record.frn);
    DeletedEntry entry;
    entry.path = *path;
    entry.frn = record.frn;
    entry.parent_frn = record.parent;
    state.entries.push_back(std::move(entry));
}

void process_usn_records(core::Bytes buffer, const UsnPassContext& context, UsnPassState& state, FrnSet& pending)
{
    // The first 8 bytes are the continuation value that the callers read themselves.
    std::size_t offset = 8;
    while (offset <= buffer.size() && buffer.size() - offset >= usn_record_min_bytes) {
        auto parsed = parse_usn_record(buffer, offset);
        if (!parsed) {
            std::size_t const left = buffer.size() - offset;
            const auto announced = static_cast<std::size_t>(core::load_le(buffer.data() + offset, 4));
            // A record that does not parse is stepped over by its announced length when that is
            // plausible: 96 with 200 bytes left moves on by 96, but 0 or 5000 moves by 8. The
            // offset grows every time, so damaged data cannot hold the loop.
            offset += announced >= 8 && announced <= left ? announced : 8;
            continue;
        }
        const UsnRecord& record = *parsed;
        offset += record.record_length;
        const bool qualifies = usn_record_qualifies(record.reason);
        // Without a name there is no path to build. The number waits in pending for a later named
        // record or, in a journal read, for the check at the end of the pass.
        if (record.name.empty()) {
            if (qualifies && (record.parent == 0 || parent_counts(context, record.parent)))
                pending.insert(record.frn);
            continue;
        }
        // The distance limits hints alone. A named record goes on to add_usn_deleted_item even
        // when it does not qualify, because it may complete a pending one.
        if (qualifies && (context.thorough || distance(record.frn, context.folder_frn) <= hint_distance))
            note_hints(record, context, state.hints);
        add_usn_deleted_item(record, context, state, pending);
    }
}

core::Result<std::uint64_t> read_usn_journal(UsnJournalControls& journal, const UsnPassContext& context,
    const UsnJournalData& data, std::int64_t start, UsnPassState& state, FrnSet& pending)
{
    if (data.first_usn >= data.next_usn || start >= data.next_usn)
        return 0;
    std::vector<std::uint8_t> buffer(usn_buffer_bytes);
    // Kept apart from the caller's set and merged after the loop, so a number pending from another
    // read does not loosen this one's tests, and a read that fails with an I/O error adds none.
    FrnSet read_pending;
    std::size_t const before = state.entries.size();
    ReadPosition position { std::max(start, data.first_usn) };
    while (position.usn < data.next_usn) {
        ReadUsnJournalData request;
        request.start_usn = position.usn;
        request.usn_journal_id = data.usn_journal_id;
        request.max_major_version = position.max_version;
        const auto read = journal.read_journal(request, buffer);
        if (!read) {
            std::uint32_t const code = read.error().code;
            if (code == journal_status::handle_eof)
                break;
            if (code != journal_status::invalid_parameter)
                return core::fail(core::ErrorCode::Io, control_text("READ_USN_JOURNAL", read.error()));
            // An invalid parameter is answered in steps: the same USN is asked for again with
            // version 2 records only, then the read starts over once from first_usn, and then it
            // ends with what it has. Both flags stay set, which bounds the retries to two.
            if (!position.downgraded) {
                position.downgraded = true;
                position.max_version = 2;
                continue;
            }
            // A read already at first_usn would only repeat the request that just failed.
            if (position.usn == data.first_usn || position.restarted)
                break;
            position.restarted = true;
            position.usn = data.first_usn;
            position.max_version = 2;
            continue;
        }
        if (*read < 8)
            break;
        const core::Bytes filled(buffer.data(), *read);
        const auto next = static_cast<std::int64_t>(core::load_le(filled.data(), 8));
        process_usn_records(filled, context, state, read_pending);
        // The records are processed before this test, so those of a last answer still count; a USN
        // that does not grow would repeat the read without end.
        if (next <= position.usn)
            break;
        position.usn = next;
    }
    pending.insert(read_pending.begin(), read_pending.end());
    return static_cast<std::uint64_t>(state.entries.size() - before);
}

namespace {

// The enumeration of the files around the folder (all of them with thorough); returns the entries it added.
std::uint64_t enumerate_files(
    UsnJournalControls& journal, const UsnPassContext& context, UsnPassState& state, std::optional<std::string>& error)
{
    // Folder record 5000 starts at 5000 - 4096 = 904 and ends around 5000 + 32768 = 37768; a
    // folder below 4096 starts at 0, since the subtraction would wrap.
    std::uint64_t start
        = context.thorough || context.folder_frn < enumeration_below ? 0 : context.folder_frn - enumeration_below;
    std::uint64_t const upper = core::saturating_add(context.folder_frn, enumeration_above);
    std::vector<std::uint8_t> buffer(usn_buffer_bytes);
    FrnSet enumeration_pending;
    std::size_t const before = state.entries.size();
    for (;;) {
        MftEnumData request;
        request.start_file_reference_number = start;
        const auto enumerated = journal.enum_usn_data(request, buffer);
        if (!enumerated) {
            if (enumerated.error().code != journal_status::handle_eof) {
                error = control_text("ENUM_USN_DATA", enumerated.error());
                return 0;
            }
            break;
        }
        if (*enumerated < 8)
            break;
        const core::Bytes filled(buffer.data(), *enumerated);
        std::uint64_t const next = core::load_le(filled.data(), 8);
        process_usn_records(filled, context, state, enumeration_pending);
        // A start that does not move forward would ask for the same records again and again.
        if (next == 0 || next <= start || (!context.thorough && frn_of(next) > upper))
            break;
        start = next;
    }
    return static_cast<std::uint64_t>(state.entries.size() - before);
}

FrnSet validation_scope(const UsnPassContext& context)
{
    if (context.scope_frns != nullptr)
        return *context.scope_frns;
    return FrnSet { context.folder_frn, frn_of(context.folder_ref), context.folder_ref };
}

} // namespace

UsnOutcome query_usn_deletions(
    UsnJournalControls& journal, const UsnPassContext& context, const PendingRecordCheck& check_pending)
{
    UsnOutcome outcome;
    UsnPassState state;
    FrnSet pending;
    auto add_journal_count
        = [&](std::uint64_t added) { outcome.journal_count = core::saturating_add(outcome.journal_count, added); };
    auto read_range = [&](const UsnJournalData& data) {
        if (data.next_usn <= data.first_usn)
            return;
        // A failed read is only noted, so that the enumeration and the pending check still run.
        const auto read = read_usn_journal(journal, context, data, read_start(data), state, pending);
        if (read)
            add_journal_count(*read);
        else
            outcome.journal_error = read.error().message;
    };

    std::optional<UsnJournalData> data;
    if (auto queried = journal.query_journal()) {
        data = *queried;
        outcome.first_usn = data->first_usn;
        outcome.next_usn = data->next_usn;
        read_range(*data);
    }

    outcome.enum_count = enumerate_files(journal, context, state, outcome.enum_error);

    // A failed first query is tried again after the enumeration, and its error is reported only if
    // that fails too.
    if (!data) {
        if (auto again = journal.query_journal())
            data = *again;
        else
            outcome.journal_error = control_text("QUERY_USN_JOURNAL", again.error());
    }
    // After a good first query this reads the same range a second time: state.keys keeps known
    // entries from being added or counted twice, and a read that failed gets another chance.
    if (data)
        read_range(*data);

    if (!pending.empty() && check_pending) {
        std::vector<std::uint64_t> numbers(pending.begin(), pending.end());
        std::sort(numbers.begin(), numbers.end());
        const FrnSet scope_set = validation_scope(context);
        const DirectoryMap no_directories;
        RecordParseContext parse;
        parse.volume_letter = platform::drive_letter_of_path(context.folder).value_or('?');
        parse.scope_path = context.folder;
        parse.scope_frn = context.folder_frn;
        // parse points at locals of this block and at state, so these must stay in place until
        // check_pending returns; the hints are moved out only afterwards.
        parse.scope_set = &scope_set;
        parse.directories = context.dir_map != nullptr ? context.dir_map : &no_directories;
        parse.hints = &state.hints;
        for (DeletedEntry& entry : check_pending(numbers, parse)) {
            // The key has the same form as in add_usn_deleted_item, so a file that both ways find
            // is kept once.
            if (!state.keys.insert(fmt::format("{}|{}", entry.frn, entry.path)).second)
                continue;
            state.entries.push_back(std::move(entry));
            add_journal_count(1);
        }
    }
    outcome.entries = std::move(state.entries);
    outcome.hints = std::move(state.hints);
    return outcome;
}

UsnOutcome query_usn_deletions(
    const NtfsVolume& volume, const UsnPassContext& context, const NtfsScanEnvironment& environment)
{
    // A folder without a drive letter gives an empty outcome, not an error, and no journal is
    // opened.
    if (!platform::drive_letter_of_path(context.folder))
        return {};
    VolumeUsnJournal journal
        = VolumeUsnJournal::open(*volume.mft, [&environment, &volume] { return environment.live_view(volume); });
    const MftReader& mft = *volume.mft;
    const PendingRecordCheck check
        = [&mft](const std::vector<std::uint64_t>& numbers, const RecordParseContext& parse) {
              return mft_validate_frns(mft, parse.scope_path, numbers, parse);
          };
    return query_usn_deletions(journal, context, check);
}

core::Result<UsnOutcome> query_usn_deletions(const std::string& folder, std::uint64_t folder_ref,
    std::uint64_t folder_frn, const FrnSet* scope_frns, const DirectoryMap* dir_map, bool thorough,
    const NtfsScanEnvironment& environment)
{
    const auto letter = platform::drive_letter_of_path(folder);
    if (!letter)
        return UsnOutcome {};
    const NtfsVolume volume = TRY(environment.open_volume(*letter));
    return query_usn_deletions(
        volume, UsnPassContext { folder, folder_ref, folder_frn, scope_frns, dir_map, thorough }, environment);
}

std::string usn_outcome_text(const UsnOutcome& outcome)
{
    // Found records win over errors: a count of 3 is reported even if another step failed.
    std::uint64_t const found = core::saturating_add(outcome.enum_count, outcome.journal_count);
    if (found != 0)
        return fmt::format("USN found {} deletion records", found);
    const std::optional<std::string> error = outcome.enum_error ? outcome.enum_error : outcome.journal_error;
    // Both USNs are set once the first journal query has answered, which tells the two texts
    // apart.
    if (!error)
        return outcome.first_usn && outcome.next_usn ? "USN no deletion records yet; continuing"
                                                     : "USN no deletion records";
    std::string const lower = core::ascii_to_lower(*error);
    // Only the text is left to judge by, so any of these words means denied: "ENUM_USN_DATA:
    // Access is denied." matches, the I/O device error text does not. The escaped words are sought
    // in the text as given, as ASCII lowering leaves them alone.
    const bool denied = lower.find("access") != std::string::npos || lower.find("denied") != std::string::npos
        || error->find("\u62d2\u7edd") != std::string::npos || error->find("\u6743\u9650") != std::string::npos;
    return denied ? "USN log failed: Access denied" : "USN enumeration failed";
}

} // namespace quillmar::ntfs

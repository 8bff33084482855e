// FILE-record candidate rules.
#include "ntfs/deleted_entries.h"

#include <algorithm>
#include <cassert>

#include "ntfs/file_record.h"
#include "ntfs/noise_filter.h"
#include "ntfs/parent_map_paths.h"

namespace quillmar::ntfs {

namespace {

const FrnSet empty_set;
const DirectoryMap empty_map;

const FrnSet& scope_set_of(const RecordParseContext& context)
{
    return context.scope_set != nullptr ? *context.scope_set : empty_set;
}

bool is_hinted(const RecordParseContext& context, std::uint64_t record_number)
{
    return context.hints != nullptr && context.hints->names_by_record.contains(record_number);
}

// Parents match in their 48-bit form or as stored (scope sets may hold full references).
bool parent_in_scope(const FrnSet& scope, std::uint64_t parent)
{
    return scope.contains(frn_of(parent)) || scope.contains(parent);
}

std::vector<RecordNameEntry> name_list(core::Bytes record, const RecordParseContext& context)
{
    const FrnSet& scope = scope_set_of(context);
    std::vector<RecordNameEntry> names = record_attr_summary(record, scope);
    if (!names.empty() || !context.keep_orphans)
        return names;
    for (FileNamePair& pair : read_file_name_attrs(record)) {
        if (is_build_artifact_path(pair.name, context.noise_mode) && scope.contains(pair.parent))
            names.push_back({ std::move(pair.name), pair.parent, 0, 0 });
    }
    return names;
}

// The entries of the names of one record, each parent walk taken once: the parser asks whether a name's strict path
// is gone before and after its name filter, and then wants the name's entry.
class NameEntries {
public:
    NameEntries(std::uint64_t record_number, const RecordParseContext& context)
        : m_record_number(record_number)
        , m_context(context)
    {
    }

    // The name's entry (lost_folder_path with relaxed as the context says), walking again only where the strict walk,
    // if it was asked already, does not tell: a strict walk that found a path is what the relaxed one finds too.
    std::optional<DeletedEntry> entry(const RecordNameEntry& name)
    {
        for (const Known& held : m_known) {
            if (held.name == name && (held.entry || !m_context.keep_orphans))
                return held.entry;
        }
        return lost_folder_path(
            name, m_record_number, m_context.scope_path, m_context.scope_frn, directories(), m_context.keep_orphans);
    }

    // True when the name's strict path no longer exists on the live volume (false without a path or a probe).
    bool path_gone(const RecordNameEntry& name)
    {
        const std::optional<bool> exists = live_path_exists(name);
        return exists && !*exists;
    }

    // True when the live volume still shows the name's strict path (false without a path or a probe).
    bool path_still_shown(const RecordNameEntry& name)
    {
        const std::optional<bool> exists = live_path_exists(name);
        return exists && *exists;
    }

private:
    struct Known {
        RecordNameEntry name;
        std::optional<DeletedEntry> entry;
        bool asked { false };
        /// The probe's answer for the strict path; none without a path or a probe.
        std::optional<bool> exists;
    };

    // The live volume is asked once per name.
    std::optional<bool> live_path_exists(const RecordNameEntry& name)
    {
        Known& found = known(name);
        if (!found.asked) {
            found.asked = true;
            const LivePathProbe* probe = m_context.path_exists;
            if (found.entry && probe != nullptr && *probe)
                found.exists = (*probe)(found.entry->path);
        }
        return found.exists;
    }

    Known& known(const RecordNameEntry& name)
    {
        // A record holds a few names at most, so a linear search beats a map.
        for (Known& held : m_known) {
            if (held.name == name)
                return held;
        }
        m_known.push_back({ name,
            lost_folder_path(name, m_record_number, m_context.scope_path, m_context.scope_frn, directories(), false),
            false, std::nullopt });
        return m_known.back();
    }

    const DirectoryMap& directories() const
    {
        return m_context.directories != nullptr ? *m_context.directories : empty_map;
    }

    std::uint64_t m_record_number;
    const RecordParseContext& m_context;
    std::vector<Known> m_known;
};

// True when the first resident $DATA of the record has an empty value.
bool first_resident_data_is_empty(core::Bytes record)
{
    if (record.size() < 48)
        return false;
    bool empty = false;
    // A damaged attribute ends the search; the record then has no empty $DATA that could be seen.
    (void)for_each_attribute(record, [&](const AttributeView& attribute) {
        if (attribute.type != attribute_type::data || !attribute.is_resident)
            return true;
        const auto fields = decode_resident_attribute(record, attribute);
        empty = fields && fields->value_length == 0;
        return false;
    });
    return empty;
}

} // namespace

std::vector<DeletedEntry> parse_file_record(
    core::Bytes record, std::uint64_t record_number, const RecordParseContext& context)
{
    std::vector<DeletedEntry> result;
    std::uint64_t const n = frn_of(record_number);
    if (record.size() < 24 || !has_file_signature(record))
        return result;
    std::uint16_t const flags = record_flags(record);
    if ((flags & record_flag_directory) != 0)
        return result;
    const bool in_use = (flags & record_flag_in_use) != 0;
    const FrnSet& scope = scope_set_of(context);

    std::vector<RecordNameEntry> names = name_list(record, context);
    NameEntries entries(n, context);
    if (in_use && !is_hinted(context, n)) {
        if (names.empty())
            return result;
        const bool some_path_gone = context.check_live_path
            && std::any_of(
                names.begin(), names.end(), [&](const RecordNameEntry& name) { return entries.path_gone(name); });
        if (!some_path_gone) {
            const bool data_empty = first_resident_data_is_empty(record);
            const bool has_sized_name
                = std::any_of(names.begin(), names.end(), [](const RecordNameEntry& name) { return name.size != 0; });
            if (has_sized_name && !data_empty)
                return result;
        }
    }

    if (names.empty() && context.fallback_name && context.use_fallback
        && parent_in_scope(scope, context.fallback_parent))
        names.push_back({ *context.fallback_name, frn_of(context.fallback_parent), 0, 0 });

    if (is_hinted(context, n)) {
        const auto& admitted = context.hints->names_by_record.at(n);
        for (FileNamePair& pair : read_file_name_attrs(record)) {
            const bool duplicate = std::any_of(
                names.begin(), names.end(), [&](const RecordNameEntry& name) { return name.name == pair.name; });
            if (admitted.contains(pair.name) && parent_in_scope(scope, pair.parent)
                && is_build_artifact_path(pair.name, false) && !duplicate)
                names.push_back({ std::move(pair.name), pair.parent, 0, 0 });
        }
    }
    if (names.empty())
        return result;
    names = record_name_filter(n, std::move(names), context.hints, context.noise_mode);

    // A record still in use holds a deleted name when the live volume no longer shows its path (asked only when the
    // pass checks live paths), or when the name's allocated size is 0 and the live volume does not show its path
    // either: an empty file that is still there is not a deleted one, whatever the pass.
    const auto deleted_while_in_use = [&](const RecordNameEntry& name) {
        if (context.check_live_path && entries.path_gone(name))
            return true;
        return name.size == 0 && !entries.path_still_shown(name);
    };
    for (const RecordNameEntry& name : names) {
        if (!parent_in_scope(scope, name.parent))
            continue;
        if (in_use && !deleted_while_in_use(name))
            continue;
        if (auto entry = entries.entry(name))
            result.push_back(std::move(*entry));
    }
    return result;
}

BufferScanResult scan_record_buffer(core::Bytes buffer, std::uint64_t first_record, std::uint32_t record_size,
    const RecordParseContext& context, const FrnSet* skip_set, bool include_live, bool noise_mode)
{
    assert(record_size != 0 && "record size 0");
    BufferScanResult result;
    if (record_size == 0)
        return result;
    std::size_t const count = buffer.size() / record_size;
    RecordParseContext record_context = context;
    record_context.keep_orphans = include_live;
    record_context.noise_mode = noise_mode;
    record_context.fallback_name.reset();
    record_context.use_fallback = false;
    for (std::size_t i = 0; i < count; ++i) {
        std::uint64_t const n = first_record + i;
        if (skip_set != nullptr && skip_set->contains(n))
            continue;
        ++result.scanned;
        core::Bytes const record = buffer.subspan(i * record_size, record_size);
        if (!has_record_signature(record))
            continue;
        const bool hinted = is_hinted(context, n);
        const bool is_file = has_file_signature(record) && record.size() >= 24;
        const bool in_use = is_file && (record_flags(record) & record_flag_in_use) != 0;
        if (is_file && (!in_use || hinted)) {
            record_context.check_live_path = in_use && include_live;
        } else if (is_file || hinted) {
            // A live record that is not hinted, or a hinted "BAAD" record.
            if (!hinted && !include_live)
                continue;
            record_context.check_live_path = hinted ? include_live : true;
        } else {
            if (!include_live)
                continue;
            record_context.check_live_path = true;
        }
        auto entries = parse_file_record(record, n, record_context);
        std::move(entries.begin(), entries.end(), std::back_inserter(result.entries));
    }
    return result;
}

} // namespace quillmar::ntfs

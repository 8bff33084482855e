// Residue scans over directory buffers, raw chunks and directory slack.
#include "exfat/residues.h"

#include <algorithm>
#include <functional>
#include <unordered_map>

#include <fmt/format.h>

#include "core/checked_math.h"
#include "core/unicode.h"
#include "core/utf16.h"
#include "core/windows_path.h"
#include "exfat/entry_decode.h"

namespace quillmar::exfat {

namespace {

constexpr std::size_t bytewise_reach = 65536;
constexpr std::uint64_t pairing_reach = 768;

std::uint8_t code_of(core::Bytes buffer, std::size_t pos)
{
    return buffer[pos] & 0x7F;
}

bool is_entry_like(std::uint8_t code)
{
    return code == 0x05 || code == 0x40 || code == 0x41;
}

// A residue is never the data of a live entry set the directory pass has already seen.
void add_residue(const ExfatEntrySet& set, const ExfatResidueTarget& target, const ExfatGeometry* geometry)
{
    if (set.is_live())
        return;
    add_exfat_item(set, target.parent_path, target.scope, ExfatItemStatus::Del, target.found, geometry, false, {},
        ExfatItemOrigin::Residue);
}

bool is_run_unit(std::uint16_t unit)
{
    const auto low = static_cast<std::uint8_t>(unit & 0xFF);
    return unit != 0 && low >= 0x20 && low <= 0x7E && !(unit >= 0xD800 && unit <= 0xDFFF);
}

std::uint16_t unit_at(core::Bytes buffer, std::size_t pos)
{
    return static_cast<std::uint16_t>(core::load_le(buffer.data() + pos, 2));
}

bool run_is_name_like(const std::string& text)
{
    if (text.size() < 5 || text.find('.') == std::string::npos)
        return false;
    std::string_view const trimmed = core::trim_white_space(text);
    if (trimmed.size() < 2 || trimmed.size() > 240)
        return false;
    bool alphanumeric = false;
    bool other = false;
    for (std::size_t at = 0; at < trimmed.size();) {
        const char32_t cp = core::next_code_point(trimmed, at);
        alphanumeric = alphanumeric || core::is_alphanumeric(cp);
        other = other || (cp != '.' && cp != ' ');
    }
    return alphanumeric && other;
}

struct NameRun {
    std::string text;
    std::size_t start;
};

// A File name entry's type and flags at a slot start: 0x41 (deleted) reads as the unit 'A', 0xC1 ends a run.
bool is_name_header(core::Bytes buffer, std::size_t pos, std::size_t slot_phase)
{
    return (pos + slot_phase) % 32 == 0 && (buffer[pos] & 0x7F) == 0x41 && buffer[pos + 1] == 0x00;
}

std::vector<NameRun> name_runs(core::Bytes buffer, std::size_t slot_phase)
{
    std::vector<NameRun> runs;
    std::size_t const len = buffer.size();
    std::size_t pos = 0;
    while (pos + 8 < len) {
        std::size_t const start = pos;
        std::size_t first_unit = pos;
        std::string text;
        while (pos + 1 < len) {
            if (is_name_header(buffer, pos, slot_phase)) {
                pos += 2;
                if (text.empty())
                    first_unit = pos;
                continue;
            }
            std::uint16_t const unit = unit_at(buffer, pos);
            if (unit == 0) {
                pos += 2;
                break;
            }
            if (!is_run_unit(unit))
                break;
            core::append_utf8(text, unit);
            pos += 2;
        }
        if (run_is_name_like(text))
            runs.push_back(NameRun { std::move(text), first_unit });
        if (pos == start)
            pos += 2;
    }
    return runs;
}

struct StreamRecord {
    std::size_t offset;
    std::uint64_t size;
    std::uint32_t first_cluster;
    bool no_fat_chain;
    std::uint64_t valid_size;
    bool in_use; ///< a live set's stream: its data is no deleted or lost file's
};

StreamRecord stream_record(ExfatSlot slot, std::size_t at)
{
    const ExfatStreamFields fields = read_exfat_stream(slot);
    return StreamRecord { at, fields.size, fields.first_cluster, fields.no_fat_chain, fields.valid_size,
        (slot[0] & 0x80) != 0 };
}

// Stream extensions at every byte offset i < len - 32 (the buffer's last slot is not a start).
template <typename Accept> std::vector<StreamRecord> streams_of(core::Bytes buffer, Accept accept)
{
    std::vector<StreamRecord> out;
    if (buffer.size() <= 32)
        return out;
    for (std::size_t at = 0; at < buffer.size() - 32; ++at) {
        if (code_of(buffer, at) != 0x40)
            continue;
        const auto slot = exfat_slot_at(buffer, at);
        if (!slot)
            continue;
        const StreamRecord record = stream_record(*slot, at);
        if (accept(record))
            out.push_back(record);
    }
    return out;
}

std::vector<StreamRecord> qualifying_streams(core::Bytes buffer)
{
    return streams_of(buffer, [](const StreamRecord& r) { return r.first_cluster >= 2 || r.size != 0; });
}

// Where each name run's bytes were first found by the runs of one buffer from rising starts. A later start at or
// before that place finds them there again and pairs them the same way, so it need not search or pair them.
using FirstOccurrences = std::unordered_map<std::string, std::uint64_t>;

// The name runs of the part of buffer that starts at from, each paired with the nearest of streams (the qualifying
// stream extensions of the whole buffer, in offset order). A rerun starts at a name, whose own stream lies before
// it: paired only with the streams after the rerun's start, every name would take the next file's data.
void pair_name_runs(core::Bytes buffer, std::size_t from, const std::vector<StreamRecord>& streams,
    const ExfatResidueTarget& target, std::size_t slot_phase, FirstOccurrences* seen = nullptr)
{
    core::Bytes const part = buffer.subspan(from);
    const auto runs = name_runs(part, slot_phase);
    if (runs.empty())
        return;
    for (const NameRun& named : runs) {
        const std::string& run = named.text;
        if (seen != nullptr) {
            const auto earlier = seen->find(run);
            if (earlier != seen->end() && earlier->second >= from)
                continue;
        }
        std::u16string const units = core::utf8_to_utf16(run);
        std::vector<std::uint8_t> encoded;
        for (const char16_t unit : units) {
            encoded.push_back(static_cast<std::uint8_t>(unit & 0xFF));
            encoded.push_back(static_cast<std::uint8_t>(unit >> 8));
        }
        if (encoded.empty() || part.size() <= encoded.size())
            continue;
        const auto hit = std::search(part.begin(), part.end() - 1, encoded.begin(), encoded.end());
        const std::uint64_t j = from
            + (hit == part.end() - 1 ? std::uint64_t { named.start } : static_cast<std::uint64_t>(hit - part.begin()));
        if (seen != nullptr && hit != part.end() - 1)
            (*seen)[run] = j;
        const StreamRecord* best = nullptr;
        std::uint64_t best_distance = 0;
        for (const StreamRecord& record : streams) {
            std::uint64_t const distance = record.offset > j ? record.offset - j : j - record.offset;
            if (distance > pairing_reach || (best != nullptr && distance >= best_distance))
                continue;
            best = &record;
            best_distance = distance;
        }
        if (best == nullptr || best->in_use || best->first_cluster < 2
            || target.found.is_live_cluster(best->first_cluster))
            continue;
        const auto component = core::safe_path_component(run);
        if (!component)
            continue;
        std::string path = core::path_join(target.parent_path, *component);
        if (target.scope && !exfat_name_in_scope(path, *target.scope))
            continue;
        if (target.found.is_live_path(path))
            continue;
        if (!target.found.keys.insert(fmt::format("{}|{}|{}|utf16", path, best->first_cluster, best->size)).second)
            continue;
        ExfatFoundItem item;
        item.path = std::move(path);
        item.name = run;
        item.size = best->size;
        item.first_cluster = best->first_cluster;
        item.no_fat_chain = best->no_fat_chain;
        item.valid_size = best->valid_size;
        item.named = true;
        item.nameless = false;
        item.status = best->no_fat_chain ? ExfatItemStatus::Coil : ExfatItemStatus::Del;
        target.found.items.push_back(std::move(item));
    }
}

} // namespace

void scan_buffer_entry_sets(
    core::Bytes buffer, const ExfatResidueTarget& target, const ExfatGeometry& geometry, ExfatBufferScanFlags flags)
{
    if (buffer.size() < 32)
        return;
    const bool every_byte = flags.exhaustive || flags.root_directory;
    std::size_t const skip = every_byte ? 1 : 4;
    std::size_t const last_start = flags.phased ? (every_byte ? 31 : 28) : 0;
    // A walk that steps onto a position an earlier start's walk stood on, far enough into its window that every
    // decoder sees the same bytes before the position, goes on exactly as that walk went: what it would decode from
    // there was decoded, and added or refused, already. It stops there, and the starts cost little more than one.
    std::vector<bool> walked(buffer.size(), false);
    for (std::size_t start = 0; start <= last_start && start < buffer.size(); start += skip) {
        core::Bytes const window = buffer.subspan(start);
        ExfatZeroScan zeros;
        std::size_t p = 0;
        while (p + 32 <= window.size()) {
            if (start > 0 && p >= exfat_decoder_lookbehind && walked[start + p])
                break;
            walked[start + p] = true;
            if (auto decoded = decode_exfat_entry_set(window, p, zeros)) {
                if (!decoded->set.is_live())
                    add_residue(decoded->set, target, &geometry);
                p += static_cast<std::size_t>(std::max<std::uint64_t>(decoded->consumed, 32));
            } else if (is_entry_like(code_of(window, p))) {
                if (auto residue = decode_residue_at(window, p))
                    add_residue(*residue, target, &geometry);
                p += 32;
            } else {
                p += skip;
            }
        }
    }
}

void scan_buffer_residues_bytewise(core::Bytes buffer, const ExfatResidueTarget& target)
{
    if (buffer.size() < 32)
        return;
    std::size_t const end = std::min(buffer.size(), bytewise_reach) - 32;
    std::size_t const step = buffer.size() <= 4096 ? 1 : 4;
    for (std::size_t p = 0; p < end; p += step) {
        if (!is_entry_like(code_of(buffer, p)))
            continue; // decode_residue_at decodes nothing else
        if (auto residue = decode_residue_at(buffer, p))
            add_residue(*residue, target, nullptr);
    }
}

core::Result<std::vector<std::uint8_t>> read_volume_at(
    platform::RandomAccessReader& volume, std::uint64_t offset, std::uint64_t length)
{
    if (length == 0)
        return std::vector<std::uint8_t> {};
    const auto count = core::checked_cast<std::size_t>(length);
    if (!count)
        return core::fail(core::ErrorCode::OutOfRange, fmt::format("read of {} bytes too large", length));
    return volume.read_vector_at(offset, *count);
}

bool deep_pass_item_limit_reached(const std::vector<ExfatFoundItem>& items)
{
    if (items.size() >= 5000)
        return true;
    const auto named_deleted = std::count_if(items.begin(), items.end(),
        [](const ExfatFoundItem& item) { return item.status == ExfatItemStatus::Del && item.named && !item.nameless; });
    return named_deleted >= 4500;
}

std::vector<std::string> extract_utf16_runs(core::Bytes buffer, std::size_t slot_phase)
{
    std::vector<std::string> texts;
    for (NameRun& run : name_runs(buffer, slot_phase))
        texts.push_back(std::move(run.text));
    return texts;
}

bool cluster_has_entry_residue(core::Bytes buffer)
{
    if (buffer.empty())
        return false;
    for (std::size_t at = 0; at + 32 < buffer.size(); at += 32) {
        if (!is_entry_like(code_of(buffer, at)))
            continue;
        const auto slot = buffer.subspan(at + 1, 31);
        if (std::any_of(slot.begin(), slot.end(), [](std::uint8_t b) { return b != 0; }))
            return true;
    }
    return !extract_utf16_runs(buffer).empty();
}

void scan_utf16_name_residues(core::Bytes buffer, const ExfatResidueTarget& target, std::size_t slot_phase)
{
    pair_name_runs(buffer, 0, qualifying_streams(buffer), target, slot_phase);
}

void scan_stream_residues(core::Bytes buffer, const ExfatResidueTarget& target)
{
    const auto streams = streams_of(buffer, [](const StreamRecord& r) { return r.first_cluster >= 2; });
    for (const StreamRecord& record : streams) {
        if (record.in_use || target.found.is_live_cluster(record.first_cluster))
            continue;
        std::string name = fmt::format("STREAM_{:08}{}", record.first_cluster, record.no_fat_chain ? "_NC" : "");
        std::string path = core::path_join(target.parent_path, name);
        if (target.scope && !exfat_name_in_scope(path, *target.scope))
            continue;
        if (!target.found.keys.insert(fmt::format("{}|{}|{}|stream", path, record.first_cluster, record.size)).second)
            continue;
        ExfatFoundItem item;
        item.path = std::move(path);
        item.name = std::move(name);
        item.size = record.size;
        item.first_cluster = record.first_cluster;
        item.no_fat_chain = record.no_fat_chain;
        item.valid_size = record.valid_size;
        item.named = false;
        item.nameless = true;
        item.status = record.no_fat_chain ? ExfatItemStatus::Coil : ExfatItemStatus::Broken;
        target.found.items.push_back(std::move(item));
    }
}

void scan_directory_residues(const ExfatGeometry& geometry, platform::RandomAccessReader& volume, std::uint32_t cluster,
    const ExfatResidueTarget& target, bool extended)
{
    const auto data = read_exfat_dir_data(geometry, volume, cluster);
    if (!data)
        return;
    scan_buffer_entry_sets(
        *data, target, geometry, ExfatBufferScanFlags { extended, true, cluster == geometry.root_cluster });
    scan_buffer_residues_bytewise(*data, target);
}

void scan_directory_slack(const ExfatGeometry& geometry, platform::RandomAccessReader& volume, std::uint32_t cluster,
    const ExfatResidueTarget& target, const ExfatStopTest& stop)
{
    if (!exfat_cluster_is_valid(geometry, cluster))
        return;
    const auto data = read_exfat_aligned(geometry.sector_size, geometry.end_bound, volume,
        exfat_cluster_offset(geometry, cluster), geometry.cluster_size);
    if (!data)
        return;
    core::Bytes const buffer = *data;
    const auto streams = qualifying_streams(buffer);
    scan_stream_residues(buffer, target);
    FirstOccurrences seen;
    pair_name_runs(buffer, 0, streams, target, 0, &seen);
    if (buffer.size() < 65)
        return;
    // A rerun from k finds runs of the other parity and later copies of a name that occurred earlier. Where the
    // two bytes before k would have continued a run (a name unit, or a name entry's header at a slot start), the
    // run seen from k is only the tail of a longer one ("eport.pdf" of "report.pdf"): nothing new starts there.
    // Where no run starts at k, the rerun from the run's own start sees the same names, so zero and binary
    // stretches cost nothing.
    for (std::size_t k = 1; k + 65 <= buffer.size(); ++k) {
        if (code_of(buffer, k) == 0x40)
            continue;
        if (k >= 2 && (is_run_unit(unit_at(buffer, k - 2)) || is_name_header(buffer, k - 2, 0)))
            continue;
        if (!is_run_unit(unit_at(buffer, k)) && !is_name_header(buffer, k, 0))
            continue;
        if (stop && stop())
            return;
        pair_name_runs(buffer, k, streams, target, k % 32, &seen);
    }
}

} // namespace quillmar::exfat

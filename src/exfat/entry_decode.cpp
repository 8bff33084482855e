// exFAT entry-set decoders for directory content and raw residues.
#include "exfat/entry_decode.h"

#include <algorithm>
#include <cassert>

#include <fmt/format.h>

namespace quillmar::exfat {

namespace {

constexpr std::uint8_t type_file = 0x05;
constexpr std::uint8_t type_stream = 0x40;
constexpr std::uint8_t type_name = 0x41;
constexpr std::uint64_t window_reach = 512;

bool fits(core::Bytes buffer, std::uint64_t pos)
{
    return pos <= buffer.size() && buffer.size() - pos >= 32;
}

// The slot at pos, for callers that have already checked fits(buffer, pos).
ExfatSlot slot_at(core::Bytes buffer, std::uint64_t pos)
{
    assert(fits(buffer, pos) && "slot_at needs 32 bytes at pos");
    return buffer.subspan(static_cast<std::size_t>(pos)).first<32>();
}

std::uint8_t code_of(ExfatSlot slot)
{
    return slot[0] & 0x7F;
}

// Deleting a set clears the in-use bit of every entry in it. An entry that still has it belongs to a live set, so
// the remains of a deleted one never take it in.
bool in_use(ExfatSlot slot)
{
    return (slot[0] & 0x80) != 0;
}

// The File entry right before a stream extension is the stream's own: remains read from the stream on keep the
// directory attribute of a folder's set.
bool follows_folder_entry(core::Bytes buffer, std::uint64_t stream_pos)
{
    if (stream_pos < 32)
        return false;
    const ExfatSlot file = slot_at(buffer, stream_pos - 32);
    return code_of(file) == type_file && file[1] != 0 && (file[4] & 0x10) != 0;
}

using Stream = ExfatStreamFields;

// Name parts joined in the order met; empty parts dropped; any deleted part sets the mark.
struct NameGather {
    std::string joined;
    bool marked { false };

    void add(ExfatSlot slot)
    {
        auto part = decode_exfat_name_entry(slot);
        marked = marked || part.deleted;
        joined += part.name;
    }
};

std::string deleted_name(std::uint32_t cluster)
{
    return fmt::format("Deleted_{:08}", cluster);
}

} // namespace

std::optional<ExfatSlot> exfat_slot_at(core::Bytes buffer, std::uint64_t pos)
{
    if (!fits(buffer, pos))
        return std::nullopt;
    return slot_at(buffer, pos);
}

ExfatStreamFields read_exfat_stream(ExfatSlot slot)
{
    return ExfatStreamFields { static_cast<std::uint32_t>(core::load_le(&slot[20], 4)), core::load_le(&slot[24], 8),
        (slot[1] & 0x02) != 0, core::load_le(&slot[8], 8) };
}

bool exfat_stream_qualifies(ExfatSlot slot)
{
    const Stream stream = read_exfat_stream(slot);
    return stream.first_cluster >= 2 || stream.size != 0;
}

std::optional<ExfatDecodedSet> decode_exfat_entry_set(core::Bytes buffer, std::uint64_t pos)
{
    ExfatZeroScan zeros;
    return decode_exfat_entry_set(buffer, pos, zeros);
}

std::optional<ExfatDecodedSet> decode_exfat_entry_set(core::Bytes buffer, std::uint64_t pos, ExfatZeroScan& zeros)
{
    if (!fits(buffer, pos))
        return std::nullopt;
    const ExfatSlot first = slot_at(buffer, pos);
    std::uint8_t const type = first[0];
    switch (type & 0x7F) {
    case type_file: {
        std::uint64_t const secondaries = first[1];
        std::uint64_t const span = 32 * (secondaries + 1);
        if (secondaries >= 1 && secondaries <= 18 && pos + span <= buffer.size()) {
            auto set = decode_file_entry_set(buffer.subspan(static_cast<std::size_t>(pos), span));
            if (!set)
                return std::nullopt;
            return ExfatDecodedSet { span, std::move(*set) };
        }
        if (type != type_file)
            return std::nullopt;
        auto lone = decode_lone_file_entry(buffer, pos);
        if (!lone)
            return std::nullopt;
        return ExfatDecodedSet { 32, std::move(*lone) };
    }
    case type_stream:
        return decode_stream_residue(buffer, pos);
    case type_name:
        break;
    default:
        if (type == 0x00)
            return decode_after_zero_run(buffer, pos, zeros);
        return std::nullopt;
    }

    // Names before a stream: the remains of a set whose File entry was overwritten.
    if (pos + 64 > buffer.size())
        return std::nullopt;
    NameGather names;
    for (std::uint64_t at = pos; fits(buffer, at); at += 32) {
        const ExfatSlot slot = slot_at(buffer, at);
        if (in_use(slot))
            return std::nullopt;
        if (code_of(slot) == type_name) {
            names.add(slot);
            continue;
        }
        if (code_of(slot) != type_stream || !exfat_stream_qualifies(slot))
            return std::nullopt;
        if (!names.marked && names.joined.empty())
            return std::nullopt;
        const Stream stream = read_exfat_stream(slot);
        ExfatEntrySet set { std::move(names.joined), stream.size, stream.first_cluster, true, true, false,
            stream.no_fat_chain, stream.valid_size };
        return ExfatDecodedSet { std::max<std::uint64_t>(64, at + 32 - pos), std::move(set) };
    }
    return std::nullopt;
}

std::optional<ExfatEntrySet> decode_file_entry_set(core::Bytes slice)
{
    if (slice.size() < 32 || (slice[0] & 0x7F) != type_file)
        return std::nullopt;
    std::uint64_t const secondaries = slice[1];
    if (secondaries < 1 || secondaries > 18 || slice.size() < 32 * (secondaries + 1))
        return std::nullopt;
    ExfatEntrySet set;
    set.deleted = (slice[0] & 0x80) == 0;
    set.is_dir = (slice[4] & 0x10) != 0;
    // An in-use File entry makes the set live, whatever its name entries hold (a name may begin with U+00E5).
    set.stale = set.deleted;
    std::optional<Stream> stream;
    for (std::uint64_t i = 1; i <= secondaries; ++i) {
        const ExfatSlot slot = slot_at(slice, 32 * i);
        if (code_of(slot) == type_stream && exfat_stream_qualifies(slot)) {
            stream = read_exfat_stream(slot);
        } else if (code_of(slot) == type_name) {
            set.name += decode_exfat_name_entry(slot).name;
        }
    }
    if (stream) {
        set.size = stream->size;
        set.first_cluster = stream->first_cluster;
        set.no_fat_chain = stream->no_fat_chain;
        set.valid_size = stream->valid_size;
    }
    return set;
}

std::optional<ExfatEntrySet> decode_lone_file_entry(core::Bytes buffer, std::uint64_t pos)
{
    if (!fits(buffer, pos) || buffer[pos] != type_file)
        return std::nullopt;
    // The set's own secondaries are the stream and name slots that follow its File entry. Slots further away
    // belong to neighbouring sets: gathering them joined several files' names into one.
    NameGather names;
    std::optional<Stream> stream;
    for (std::uint64_t at = pos + 32; at < pos + window_reach && fits(buffer, at); at += 32) {
        const ExfatSlot slot = slot_at(buffer, at);
        if (in_use(slot))
            break;
        if (code_of(slot) == type_name) {
            names.add(slot);
        } else if (code_of(slot) == type_stream) {
            const Stream found = read_exfat_stream(slot);
            if (found.first_cluster < 2 && found.size == 0)
                stream.reset();
            else
                stream = found;
        } else {
            break;
        }
    }
    std::uint32_t const cluster = stream ? stream->first_cluster : 0;
    if (names.joined.empty()) {
        if (cluster < 2)
            return std::nullopt;
        names.joined = deleted_name(cluster);
    }
    return ExfatEntrySet { std::move(names.joined), stream ? stream->size : 0, cluster, true, true,
        (buffer[pos + 4] & 0x10) != 0, stream && stream->no_fat_chain, stream ? stream->valid_size : 0 };
}

std::optional<ExfatDecodedSet> decode_stream_residue(core::Bytes buffer, std::uint64_t pos)
{
    if (pos + 64 > buffer.size())
        return std::nullopt;
    const ExfatSlot slot = slot_at(buffer, pos);
    if (code_of(slot) != type_stream || in_use(slot) || !exfat_stream_qualifies(slot))
        return std::nullopt;
    NameGather names;
    std::uint64_t at = pos + 32;
    for (; fits(buffer, at) && code_of(slot_at(buffer, at)) == type_name && !in_use(slot_at(buffer, at)); at += 32)
        names.add(slot_at(buffer, at));
    if (!names.marked && names.joined.empty())
        return std::nullopt;
    const Stream stream = read_exfat_stream(slot);
    ExfatEntrySet set { std::move(names.joined), stream.size, stream.first_cluster, true, true,
        follows_folder_entry(buffer, pos), stream.no_fat_chain, stream.valid_size };
    return ExfatDecodedSet { std::max<std::uint64_t>(64, at - pos), std::move(set) };
}

std::size_t ExfatZeroScan::next_non_zero(core::Bytes buffer, std::size_t from)
{
    // Bytes between the last start and the non-zero byte found from it are zero, so that answer holds for any
    // start in between.
    if (m_valid && m_from <= from && from <= m_found)
        return m_found;
    const auto begin = buffer.begin() + static_cast<std::ptrdiff_t>(std::min(from, buffer.size()));
    const auto found = std::find_if(begin, buffer.end(), [](std::uint8_t b) { return b != 0; });
    m_from = from;
    m_found = static_cast<std::size_t>(found - buffer.begin());
    m_valid = true;
    return m_found;
}

std::optional<ExfatDecodedSet> decode_after_zero_run(core::Bytes slice)
{
    ExfatZeroScan zeros;
    return decode_after_zero_run(slice, 0, zeros);
}

std::optional<ExfatDecodedSet> decode_after_zero_run(core::Bytes buffer, std::uint64_t pos, ExfatZeroScan& zeros)
{
    if (pos > buffer.size() || buffer.size() - pos < 64)
        return std::nullopt;
    core::Bytes const slice = buffer.subspan(static_cast<std::size_t>(pos));
    // Whole zero slots are skipped while another slot follows; the examined slot is the first one that is not all
    // zero, and it needs a slot after it.
    std::size_t const non_zero
        = zeros.next_non_zero(buffer, static_cast<std::size_t>(pos)) - static_cast<std::size_t>(pos);
    std::uint64_t const examined = non_zero / 32 * 32;
    if (non_zero >= slice.size() || examined + 64 > slice.size())
        return std::nullopt;
    // Zero slots before a File entry are only a gap before a whole set: its stream is no residue, and the caller's
    // walk reaches the set itself (a live one would otherwise be reported as deleted).
    if (code_of(slot_at(slice, examined)) == type_file)
        return std::nullopt;
    if (code_of(slot_at(slice, examined)) == type_stream) {
        auto residue = decode_stream_residue(slice, examined);
        if (residue)
            residue->consumed = std::max<std::uint64_t>(residue->consumed, 64);
        return residue;
    }
    if (code_of(slot_at(slice, examined + 32)) == type_stream) {
        auto residue = decode_stream_residue(slice, examined + 32);
        if (residue)
            residue->consumed += 32;
        return residue;
    }
    return std::nullopt;
}

std::optional<ExfatEntrySet> decode_residue_at(core::Bytes buffer, std::uint64_t pos)
{
    if (!fits(buffer, pos))
        return std::nullopt;
    const ExfatSlot first = slot_at(buffer, pos);
    switch (code_of(first)) {
    case type_file: {
        if (first[0] != type_file)
            return std::nullopt;
        std::uint64_t const secondaries = first[1];
        if (secondaries >= 1 && secondaries <= 18 && pos + 32 * (secondaries + 1) <= buffer.size())
            return decode_file_entry_set(buffer.subspan(static_cast<std::size_t>(pos), 32 * (secondaries + 1)));
        return decode_lone_file_entry(buffer, pos);
    }
    case type_stream: {
        if (in_use(first) || !exfat_stream_qualifies(first))
            return std::nullopt;
        // The stream's own names follow it; the name slots of neighbouring sets are theirs.
        NameGather names;
        for (std::uint64_t at = pos + 32; at < pos + window_reach && fits(buffer, at)
             && code_of(slot_at(buffer, at)) == type_name && !in_use(slot_at(buffer, at));
             at += 32)
            names.add(slot_at(buffer, at));
        const Stream stream = read_exfat_stream(first);
        if (names.joined.empty()) {
            if (stream.first_cluster < 2)
                return std::nullopt;
            names.joined = deleted_name(stream.first_cluster);
        }
        return ExfatEntrySet { std::move(names.joined), stream.size, stream.first_cluster, true, true,
            follows_folder_entry(buffer, pos), stream.no_fat_chain, stream.valid_size };
    }
    case type_name: {
        // A name entry after another one continues that entry's name: read alone, its text is only the tail of a
        // name. A name that starts here runs over the name entries that follow.
        if (in_use(first) || (pos >= 32 && code_of(slot_at(buffer, pos - 32)) == type_name))
            return std::nullopt;
        NameGather names;
        std::uint64_t after = pos;
        for (; after < pos + window_reach && fits(buffer, after) && code_of(slot_at(buffer, after)) == type_name
             && !in_use(slot_at(buffer, after));
             after += 32)
            names.add(slot_at(buffer, after));
        std::optional<std::uint64_t> neighbour;
        if (pos >= 32 && code_of(slot_at(buffer, pos - 32)) == type_stream)
            neighbour = pos - 32;
        else if (fits(buffer, after) && code_of(slot_at(buffer, after)) == type_stream)
            neighbour = after;
        // A live set's stream beside a deleted name is that set's: its data is no deleted file's.
        if (neighbour && in_use(slot_at(buffer, *neighbour)))
            return std::nullopt;
        Stream stream;
        if (neighbour && exfat_stream_qualifies(slot_at(buffer, *neighbour)))
            stream = read_exfat_stream(slot_at(buffer, *neighbour));
        std::string name = names.joined.empty() ? deleted_name(stream.first_cluster) : std::move(names.joined);
        const bool is_dir = neighbour && *neighbour < pos && follows_folder_entry(buffer, *neighbour);
        return ExfatEntrySet { std::move(name), stream.size, stream.first_cluster, true, true, is_dir,
            stream.no_fat_chain, stream.valid_size };
    }
    default:
        return std::nullopt;
    }
}

} // namespace quillmar::exfat

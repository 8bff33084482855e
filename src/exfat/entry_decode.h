// Decoding of exFAT directory bytes at a position into one entry set: whole sets (in use or deleted) for
// directory walks, and the remains of deleted sets for the raw residue scans. Pure: reads only the buffer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "core/byte_reader.h"
#include "exfat/entries.h"

namespace quillmar::exfat {

/// How far before its position a decoder may read: the File entry before a stream that a name follows. What
/// decodes at a position depends on no byte further back.
constexpr std::size_t exfat_decoder_lookbehind = 64;

/// A decoded set and the bytes it covers from the decoding position (at least 32).
struct ExfatDecodedSet {
    std::uint64_t consumed { 32 };
    ExfatEntrySet set;
};

/// Remembers where the next non-zero byte of one buffer lies, so that a walk decoding at rising positions across a
/// long zero run reads each byte once. Use one per buffer and walk.
class ExfatZeroScan {
public:
    /// The position of the first non-zero byte at or after from, or buffer.size() when there is none.
    std::size_t next_non_zero(core::Bytes buffer, std::size_t from);

private:
    std::size_t m_from { 0 };
    std::size_t m_found { 0 };
    bool m_valid { false };
};

/// The directory-content decoder: a File entry set (1..18 secondaries, in use or deleted), a lone deleted File
/// entry, a stream residue, names before a stream, or a residue after a run of zero slots. None when the slot at
/// pos does not fit or nothing decodes.
[[nodiscard]] std::optional<ExfatDecodedSet> decode_exfat_entry_set(core::Bytes buffer, std::uint64_t pos);
/// As above, for a walk over one buffer at rising positions sharing zeros.
[[nodiscard]] std::optional<ExfatDecodedSet> decode_exfat_entry_set(
    core::Bytes buffer, std::uint64_t pos, ExfatZeroScan& zeros);

/// A File entry set over the slice that starts at its File entry; none unless the slice holds all secondaries.
[[nodiscard]] std::optional<ExfatEntrySet> decode_file_entry_set(core::Bytes slice);

/// A deleted (0x05) File entry whose secondaries cannot be trusted: names and the last stream within 512 bytes
/// either side (slots aligned to the window start).
[[nodiscard]] std::optional<ExfatEntrySet> decode_lone_file_entry(core::Bytes buffer, std::uint64_t pos);

/// A qualifying stream at pos followed by name entries; always reported as deleted.
[[nodiscard]] std::optional<ExfatDecodedSet> decode_stream_residue(core::Bytes buffer, std::uint64_t pos);

/// A residue after whole zero slots at the start of the slice; consumed counts from the examined slot. None when
/// the first non-zero slot is a File entry (a gap before a whole set).
[[nodiscard]] std::optional<ExfatDecodedSet> decode_after_zero_run(core::Bytes slice);
/// As above, for the slice of buffer that starts at pos.
[[nodiscard]] std::optional<ExfatDecodedSet> decode_after_zero_run(
    core::Bytes buffer, std::uint64_t pos, ExfatZeroScan& zeros);

/// The raw-scan decoder: deleted File sets, streams with names in a 512-byte window, lone name entries beside a
/// stream. Never an in-use File entry.
[[nodiscard]] std::optional<ExfatEntrySet> decode_residue_at(core::Bytes buffer, std::uint64_t pos);

/// One 32-byte directory entry. The extent is part of the type: a shorter span does not convert to it, so a
/// function taking a slot never reads past what it was given.
using ExfatSlot = std::span<const std::uint8_t, 32>;

/// The slot at byte pos of buffer; none when fewer than 32 bytes remain there.
[[nodiscard]] std::optional<ExfatSlot> exfat_slot_at(core::Bytes buffer, std::uint64_t pos);

/// The fields of a stream extension entry that the scans use.
struct ExfatStreamFields {
    std::uint32_t first_cluster { 0 }; ///< FirstCluster, offset 20
    std::uint64_t size { 0 }; ///< DataLength in bytes, offset 24
    bool no_fat_chain { false }; ///< NoFatChain, bit 1 of GeneralSecondaryFlags at offset 1
    std::uint64_t valid_size { 0 }; ///< ValidDataLength in bytes, offset 8
};

/// The stream fields of a slot; the type code is not checked.
[[nodiscard]] ExfatStreamFields read_exfat_stream(ExfatSlot slot);

/// Whether a stream extension's slot qualifies: first cluster at least 2 or a non-zero data length.
[[nodiscard]] bool exfat_stream_qualifies(ExfatSlot slot);

} // namespace quillmar::exfat

// The change-journal controls of an NTFS volume, computed from its raw bytes: the journal is the in-use file
// "$UsnJrnl" below $Extend (record 11), its identity in the stream $Max and its records in the sparse stream $J.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "ntfs/live_view.h"
#include "ntfs/record_access.h"
#include "ntfs/usn_journal.h"

namespace quillmar::ntfs {

/// The record of $Extend, the folder of the volume's metadata files.
constexpr std::uint64_t extend_directory_frn = 11;

/// The live view of the volume, made when first asked for.
using LiveViewSource = std::function<std::shared_ptr<const LiveVolumeView>()>;

class VolumeUsnJournal final : public UsnJournalControls {
public:
    /// Finds the journal and reads its streams' layout; the $MFT (and the reader it reads through) must outlive the
    /// object. The journal is the in-use record named "$UsnJrnl" below $Extend: looked up in $Extend's index root,
    /// and only when that does not name it, in the live view (reading the whole $MFT). A volume without a readable
    /// journal still enumerates its files; its query and reads answer journal_not_active.
    [[nodiscard]] static VolumeUsnJournal open(const MftReader& mft, const LiveViewSource& live_view);

    /// Identity from $Max (journal id at 16, lowest valid USN at 24, sizes at 0 and 8), FirstUsn the first byte of
    /// $J that is not a hole, NextUsn the size of $J.
    [[nodiscard]] JournalResult<UsnJournalData> query_journal() override;
    [[nodiscard]] JournalResult<std::size_t> read_journal(
        const ReadUsnJournalData& request, std::span<std::uint8_t> output) override;
    [[nodiscard]] JournalResult<std::size_t> enum_usn_data(
        const MftEnumData& request, std::span<std::uint8_t> output) override;

    /// Why the volume has no journal, when it has none.
    const std::optional<core::Error>& missing_reason() const { return m_missing; }

private:
    explicit VolumeUsnJournal(const MftReader& mft)
        : m_mft(&mft)
    {
    }

    const MftReader* m_mft;
    std::optional<UsnJournalData> m_data;
    /// $J: a reader through its runs, or over its resident value.
    std::unique_ptr<platform::RandomAccessReader> m_stream;
    std::vector<std::uint8_t> m_resident_stream;
    std::optional<core::Error> m_missing;
};

} // namespace quillmar::ntfs

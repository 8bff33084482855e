// The journal read over the bytes of a journal's record stream ($J): whole records from a USN, padding and holes
// skipped, as the journal read control returns them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "ntfs/usn_journal.h"
#include "platform/random_access_reader.h"

namespace quillmar::ntfs {

/// Fills output with the next USN and the records of stream that lie in
/// [max(start_usn, first_usn) rounded up to 8, that + output.size() - 8), records in 8-byte steps as the journal
/// writes them. A record header has a length of 8 to 4096 bytes that stays inside the journal, major version 2 to
/// 4 and minor version 0; anything else (padding, holes of a sparse stream, which read as zeros, the inside of a
/// record where a start falls) is stepped over 8 bytes at a time. Records outside the request's version range are
/// left out; the others are copied exactly (record length bytes). A record cut by the window's end is left for the
/// next call, whose USN is its start. Errors: handle_eof when the start is at or past next_usn, invalid_parameter
/// for a version range outside 2..4 or an output too small for the first record, io_device (access_denied) with
/// the reader's text when the stream cannot be read.
[[nodiscard]] JournalResult<std::size_t> read_journal_stream(platform::RandomAccessReader& stream,
    const UsnJournalData& journal, const ReadUsnJournalData& request, std::span<std::uint8_t> output);

/// A failed read of the journal's bytes as the controls report it: access_denied or io_device, with the text.
[[nodiscard]] JournalError journal_read_error(const core::Error& error);

} // namespace quillmar::ntfs

// The page structure of the $LogFile as the record search meets it: which pages hold log records, their sectors'
// own last bytes, and how a record part that runs past the end of its page goes on in the next one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "core/byte_reader.h"

namespace quillmar::ntfs {

/// Log pages are this long; those that begin "RCRD" or "CHKD" hold log records after a 64-byte header.
constexpr std::size_t logfile_page_bytes = 4096;
constexpr std::size_t logfile_page_header_bytes = 64;

/// True when the bytes begin "RCRD" or "CHKD" and go on past the 64-byte header.
[[nodiscard]] bool is_log_record_page(core::Bytes page);

/// A copy of the stream in which the last two bytes of every 512-byte sector of each log record page hold what the
/// log wrote there again, taken from the page's update sequence array (an array at offset 8 or later, of 2 to 9
/// entries, that ends inside the header; the stored check value is not compared, so a torn page gives what it
/// holds). None when no log record page has such an array: the stream is then read as it stands.
[[nodiscard]] std::optional<std::vector<std::uint8_t>> restore_log_sector_ends(core::Bytes stream);

/// Copies into out the `length` bytes that the log wrote `skip` bytes after `position` of the stream. A record that
/// does not fit in its log record page goes on in the next one: bytes that reach the end of a log record page go on
/// after the next page's header, and end there when that page holds no log records. Bytes in other pages are read
/// as they stand. False, with out unspecified, when the bytes end first. Takes time in proportion to skip + length.
[[nodiscard]] bool read_logged_bytes(
    core::Bytes stream, std::size_t position, std::size_t skip, std::size_t length, std::vector<std::uint8_t>& out);

} // namespace quillmar::ntfs

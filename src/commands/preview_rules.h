// The preview's judgements about a file from its name and first bytes: archive or not, which archive format, text
// or binary, and the headers that are never shown as text.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/byte_reader.h"

namespace quillmar::commands {

/// Bytes of a file the preview reads and asks exports for.
constexpr std::uint64_t preview_byte_cap = 2048;

/// The extension of the last component of a name or path ('/' and '\' both separate): the text after its last
/// ".", none when the component has no "." other than a leading one. Not lower-cased.
[[nodiscard]] std::optional<std::string_view> extension_of(std::string_view name);

/// True when category is exactly "archive", or the name's extension, lower-cased in ASCII, is one of 7z, gz, xz,
/// zip, rar, bz2, tar, tgz, cab, arj. An extension that is not valid UTF-8 gives false.
[[nodiscard]] bool is_archive_file(std::string_view category, std::string_view name);

/// True when the path's extension, lower-cased in ASCII, names a text format (md, js, ts, rs, txt, xml, htm, css,
/// log, csv, ini, cfg, yml, dmt, json, html, yaml, toml).
[[nodiscard]] bool has_text_extension(std::string_view path);

/// True for data beginning with a JPEG (FF D8 FF) or PNG signature: shown as hex, never as text.
[[nodiscard]] bool starts_with_picture_header(core::Bytes data);

/// Of the first 8192 bytes, the percentage (rounded down) that are tab, line feed, form feed, carriage return or
/// 20 and above except 7F; 0 for no bytes.
[[nodiscard]] unsigned printable_percentage(core::Bytes data);

/// True when the printable percentage is 85 or more.
[[nodiscard]] bool looks_like_text(core::Bytes data);

/// The archive format a header shows: "ZIP", "RAR" (the RAR 4 signature only), "7-Zip", "GZIP", "BZip2", or the
/// message key of a Unix compress header ("preview-archive-unix") or of anything else ("preview-archive-generic").
struct ArchiveFormat {
    std::string_view name; ///< empty when key names the text
    std::string_view key;
};
[[nodiscard]] ArchiveFormat archive_format(core::Bytes data);

} // namespace quillmar::commands

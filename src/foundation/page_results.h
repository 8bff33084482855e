// Command results that only travel to the page: a page of a folder's files and the file preview.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "foundation/recovered_file.h"

namespace quillmar::foundation {

/// One page of a folder listing.
struct FilePage {
    std::vector<RecoveredFile> files;
    std::int64_t total { 0 }; ///< matching files before paging
    std::uint64_t offset { 0 }; ///< index of the first file of the page
    std::uint64_t limit { 0 }; ///< the page size used
};

/// The result of the preview_file command; only the fields the kind needs are set, and only those are written.
struct PreviewPayload {
    std::string kind; ///< "image", "text", "hex" or "message"
    std::optional<std::string> mime;
    std::optional<std::string> data_base64;
    std::optional<std::string> text;
    std::optional<std::string> hex;
    std::optional<std::string> message;
};

/// The complete JSON text of the result: {"files":[...],"total":..,"offset":..,"limit":..}.
[[nodiscard]] std::string serialize_file_page(const FilePage& page);

/// The complete JSON text of the result; absent fields are left out with their keys.
[[nodiscard]] std::string serialize_preview_payload(const PreviewPayload& payload);

} // namespace quillmar::foundation

// Writers of FilePage and PreviewPayload.
#include "foundation/page_results.h"

namespace quillmar::foundation {

using core::WhenAbsent;

// Builds the complete JSON text of two command results. Each function gives the writer a local
// string to fill and returns it once the outermost object is closed. Files of a page go through
// serialize_recovered_file, so they read the same as wherever else that writer is used.
std::string serialize_file_page(const FilePage& page)
{
    std::string text;
    core::JsonWriter out(text);
    out.begin_object();
    out.key("files");
    out.begin_array();
    // A page without files still writes "files":[], so the page can loop over the member without
    // testing for it.
    for (const RecoveredFile& file : page.files)
        serialize_recovered_file(out, file);
    out.end_array();
    out.integer_field("total", page.total);
    out.unsigned_field("offset", page.offset);
    out.unsigned_field("limit", page.limit);
    out.end_object();
    return text;
}

std::string serialize_preview_payload(const PreviewPayload& payload)
{
    std::string text;
    core::JsonWriter out(text);
    out.begin_object();
    out.string_field("kind", payload.kind);
    // The fields are not checked against the kind: what is set gets written. Kind "text" with only
    // text set gives {"kind":"text","text":"..."}.
    out.optional_string_field("mime", payload.mime, WhenAbsent::Omit);
    out.optional_string_field("dataBase64", payload.data_base64, WhenAbsent::Omit);
    out.optional_string_field("text", payload.text, WhenAbsent::Omit);
    out.optional_string_field("hex", payload.hex, WhenAbsent::Omit);
    out.optional_string_field("message", payload.message, WhenAbsent::Omit);
    out.end_object();
    return text;
}

} // namespace quillmar::foundation

// The debug form of texts in log lines and error dumps.
#include "core/debug_text.h"

#include <fmt/format.h>

#include "core/utf16.h"

namespace quillmar::core {

// The text is first run through utf8_lossy, then copied byte by byte between double quotes, with
// quotes, backslashes and control bytes replaced by escapes; bytes of multi-byte characters pass
// through unchanged.
std::string debug_quoted(std::string_view text)
{
    std::string out = "\"";
    for (const char c : utf8_lossy(text)) {
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\0':
            out += "\\0";
            break;
        default:
            // The cast matters where char is signed: bytes from 0x80 up would otherwise count as
            // below 0x20.
            if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
                out += fmt::format("\\u{{{:x}}}", static_cast<unsigned char>(c));
            else
                out.push_back(c);
        }
    }
    out += '"';
    return out;
}

} // namespace quillmar::core

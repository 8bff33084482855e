// Unicode properties and full case mapping for UTF-8 text, on ICU.
#include "core/unicode.h"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include "core/utf16.h"

namespace quillmar::core {

static std::string map_case(std::string_view text, bool upper)
{
    const std::string valid = utf8_lossy(text);
    icu::UnicodeString unicode
        = icu::UnicodeString::fromUTF8(icu::StringPiece(valid.data(), static_cast<std::int32_t>(valid.size())));
    if (upper)
        unicode.toUpper(icu::Locale::getRoot());
    else
        unicode.toLower(icu::Locale::getRoot());
    std::string out;
    unicode.toUTF8String(out);
    return out;
}

std::string to_upper_full(std::string_view text)
{
    return map_case(text, true);
}

std::string to_lower_full(std::string_view text)
{
    return map_case(text, false);
}

bool is_white_space(char32_t cp)
{
    // The ASCII members of White_Space, answered without the property lookup: scans trim every path they test.
    if (cp < 0x80)
        return cp == 0x20 || (cp >= 0x09 && cp <= 0x0D);
    return u_hasBinaryProperty(static_cast<UChar32>(cp), UCHAR_WHITE_SPACE);
}

bool is_alphanumeric(char32_t cp)
{
    const auto c = static_cast<UChar32>(cp);
    if (u_hasBinaryProperty(c, UCHAR_ALPHABETIC))
        return true;
    const auto category = u_charType(c);
    return category == U_DECIMAL_DIGIT_NUMBER || category == U_LETTER_NUMBER || category == U_OTHER_NUMBER;
}

std::string_view trim_white_space(std::string_view text)
{
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t next = start;
        if (!is_white_space(next_code_point(text, next)))
            break;
        start = next;
    }
    std::size_t end = text.size();
    while (end > start) {
        // Step back to the first byte of the last code point: continuation bytes are 10xxxxxx.
        std::size_t begin = end - 1;
        while (begin > start && (static_cast<unsigned char>(text[begin]) & 0xC0) == 0x80 && end - begin < 4)
            --begin;
        std::size_t probe = begin;
        const char32_t cp = next_code_point(text, probe);
        if (probe != end || !is_white_space(cp))
            break;
        end = begin;
    }
    return text.substr(start, end - start);
}

} // namespace quillmar::core

// UTF-16 and UTF-8 text conversions for names read from disk.
#include "core/utf16.h"

namespace quillmar::core {

// Converts between UTF-8 and UTF-16 one code point at a time, replacing ill-formed input instead
// of failing. decode_utf16 joins surrogate pairs and decode_code_point reads UTF-8 sequences;
// append_utf8 writes the UTF-8 output for both. The UTF-8 decoder also reports whether a sequence
// was well formed, which is_valid_utf8 relies on and next_code_point drops. Positions only move
// forward, by at least one byte or unit a step, so the loops end on malformed text too.
static constexpr char32_t replacement_character = 0xFFFD;

static bool is_high_surrogate(char32_t unit)
{
    return unit >= 0xD800 && unit <= 0xDBFF;
}
static bool is_low_surrogate(char32_t unit)
{
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

void append_utf8(std::string& out, char32_t cp)
{
    // Surrogates and values past U+10FFFF have no UTF-8 form. Replacing them first lets the
    // branches below choose a length by size alone.
    if ((cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF)
        cp = replacement_character;
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        // U+20AC shows the split: the top four bits are 2, giving E2; the middle six are 0x02,
        // giving 82; the low six are 0x2C, giving AC.
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

// unit_at(i) returns the code unit at index i, so one loop serves raw bytes and char16_t units. It
// is called only with i below count.
template <typename UnitAt> static std::string decode_utf16(std::size_t count, UnitAt unit_at)
{
    std::string out;
    out.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        const char32_t unit = unit_at(i);
        if (is_high_surrogate(unit) && i + 1 < count && is_low_surrogate(unit_at(i + 1))) {
            const char32_t low = unit_at(i + 1);
            // Each half carries ten bits of the value above 0x10000: D83D DE00 gives 0x10000 +
            // (0x3D << 10) + 0x200 = U+1F600.
            append_utf8(out, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
            // Steps over the low half, which would otherwise be read again as a lone surrogate.
            ++i;
            continue;
        }
        append_utf8(out, unit); // a lone surrogate becomes U+FFFD there
    }
    return out;
}

std::string utf16le_to_utf8(std::span<const std::uint8_t> bytes)
{
    // The division rounds down, which keeps index 2 * i + 1 inside the span when the byte count is
    // odd.
    return decode_utf16(
        bytes.size() / 2, [&](std::size_t i) { return static_cast<char32_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8)); });
}

std::string utf16_to_utf8(std::span<const char16_t> units)
{
    return decode_utf16(units.size(), [&](std::size_t i) { return static_cast<char32_t>(units[i]); });
}

// Well-formed UTF-8 byte sequences (Unicode table 3-7): the first byte fixes the length and the range of the
// second byte; later bytes are 80..BF. well_formed tells a decoded U+FFFD from a replaced sequence.
static char32_t decode_code_point(std::string_view text, std::size_t& position, bool& well_formed)
{
    well_formed = true;
    const auto byte_at = [&](std::size_t i) { return static_cast<std::uint8_t>(text[i]); };
    const std::uint8_t lead = byte_at(position);
    if (lead < 0x80) {
        ++position;
        return lead;
    }
    std::size_t length = 0;
    std::uint8_t second_low = 0x80;
    std::uint8_t second_high = 0xBF;
    char32_t cp = 0;
    // C0 and C1 could only begin overlong forms of ASCII, so two-byte leads start at C2. Those
    // two, stray continuation bytes and F5 to FF reach the last branch.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        cp = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        cp = lead & 0x0F;
        // The narrowed second-byte ranges reject what the length alone would let through: E0 80
        // and F0 80 are overlong, ED A0 begins a surrogate, and F4 90 lies above U+10FFFF.
        if (lead == 0xE0)
            second_low = 0xA0;
        if (lead == 0xED)
            second_high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        cp = lead & 0x07;
        if (lead == 0xF0)
            second_low = 0x90;
        if (lead == 0xF4)
            second_high = 0x8F;
    } else {
        ++position;
        well_formed = false;
        return replacement_character;
    }
    std::size_t consumed = 1;
    for (; consumed < length; ++consumed) {
        if (position + consumed >= text.size())
            break;
        const std::uint8_t next = byte_at(position + consumed);
        const std::uint8_t low = consumed == 1 ? second_low : 0x80;
        const std::uint8_t high = consumed == 1 ? second_high : 0xBF;
        // The byte that does not fit is left unread and becomes the next lead: E2 82 41 gives one
        // U+FFFD for E2 82, then "A".
        if (next < low || next > high)
            break;
        cp = (cp << 6) | (next & 0x3F);
    }
    position += consumed;
    well_formed = consumed == length;
    return well_formed ? cp : replacement_character;
}

char32_t next_code_point(std::string_view text, std::size_t& position)
{
    bool well_formed = true;
    return decode_code_point(text, position, well_formed);
}

std::u16string utf8_to_utf16(std::string_view text)
{
    std::u16string out;
    // Enough for any input: a sequence never yields more UTF-16 units than it has bytes, even when
    // replaced.
    out.reserve(text.size());
    std::size_t position = 0;
    while (position < text.size()) {
        const char32_t cp = next_code_point(text, position);
        if (cp >= 0x10000) {
            // The value less 0x10000 fits in 20 bits, ten for each half: U+1F600 leaves 0xF600,
            // which gives D83D and DE00.
            out.push_back(static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(cp));
        }
    }
    return out;
}

bool is_valid_utf8(std::string_view text)
{
    std::size_t position = 0;
    bool well_formed = true;
    while (position < text.size()) {
        // ASCII bytes are whole code points; the scans test many mostly-ASCII paths.
        if (static_cast<std::uint8_t>(text[position]) < 0x80) {
            ++position;
            continue;
        }
        decode_code_point(text, position, well_formed);
        if (!well_formed)
            return false;
    }
    return true;
}

std::string utf8_lossy(std::string_view text)
{
    if (is_valid_utf8(text))
        return std::string(text);
    std::string out;
    // Only a starting size, since a single bad byte grows to the three bytes of U+FFFD.
    out.reserve(text.size());
    std::size_t position = 0;
    while (position < text.size())
        append_utf8(out, next_code_point(text, position));
    return out;
}

} // namespace quillmar::core

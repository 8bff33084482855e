// The table of content signatures and the tests over it.
#include "index/content_signatures.h"

#include <algorithm>
#include <cstring>

#include "core/windows_path.h"

namespace quillmar::index {

using namespace std::string_view_literals;

// Tests a file's first bytes against a constant table of signatures and reports the first row that
// fits. Detection needs a row's byte parts to match and then its refine test, if it has one, to
// pass; the check by extension looks only at the byte parts of the rows listed for that extension.
// Because the search stops at the first hit, row order is part of the logic: a narrow row must
// stand above a broader one that shares its bytes. Nothing is stored between calls, and results
// point into the table.
static bool holds_at(core::Bytes data, std::size_t offset, std::string_view bytes)
{
    // The length is compared with what is left after offset, so no sum can wrap, and the first
    // test keeps the subtraction from going below zero. With 10 bytes of data, offset 8 and 4
    // wanted bytes, 4 > 2 gives false.
    if (offset > data.size() || bytes.size() > data.size() - offset)
        return false;
    return std::memcmp(data.data() + offset, bytes.data(), bytes.size()) == 0;
}

// The name of a zip file's first entry: local file header "PK\3\4", name length at 26, name from 30.
static std::string_view first_zip_entry_name(core::Bytes data)
{
    // The fixed part of a local header is 30 bytes. This check also keeps data[27] and the
    // subtraction below in range. The "PK" mark itself is not tested here; the table rows match it
    // before their refine test runs.
    if (data.size() < 30)
        return {};
    // The length is little-endian: bytes 08 00 give 8, the length of "mimetype".
    const std::size_t length = static_cast<std::size_t>(data[26]) | (static_cast<std::size_t>(data[27]) << 8);
    // A name that runs past the data comes back empty, not cut short, so the callers' prefix and
    // equality tests fail on it.
    if (length > data.size() - 30)
        return {};
    // The view points into data and lives no longer than that buffer.
    return { reinterpret_cast<const char*>(data.data() + 30), length };
}

static bool holds_anywhere(core::Bytes data, std::string_view needle)
{
    // The explicit size lets the search run past zero bytes, which binary data is full of.
    const std::string_view text(reinterpret_cast<const char*>(data.data()), data.size());
    return text.find(needle) != std::string_view::npos;
}

// Office Open XML: the package's part names ("word/...", "xl/...", "ppt/...") in the first local headers.
static bool is_word_package(core::Bytes data)
{
    // A package may start with another entry, such as "[Content_Types].xml", so the main part's
    // name is also searched for in all the bytes given. Entry names are not compressed in a zip,
    // which is why a plain search can find them.
    return first_zip_entry_name(data).starts_with("word/") || holds_anywhere(data, "word/document.xml");
}
static bool is_spreadsheet_package(core::Bytes data)
{
    return first_zip_entry_name(data).starts_with("xl/") || holds_anywhere(data, "xl/workbook.xml");
}
static bool is_presentation_package(core::Bytes data)
{
    return first_zip_entry_name(data).starts_with("ppt/") || holds_anywhere(data, "ppt/presentation.xml");
}

// EPUB and OpenDocument: a first entry "mimetype", stored uncompressed, holding the MIME type.
static bool has_mimetype_entry(core::Bytes data, std::string_view mime_type)
{
    if (first_zip_entry_name(data) != "mimetype")
        return false;
    // The content follows the 30 header bytes and the 8 letters of the name, so it is expected at
    // offset 38. That holds when the header has no extra field.
    return holds_at(data, 30 + 8, mime_type);
}
static bool is_epub(core::Bytes data)
{
    return has_mimetype_entry(data, "application/epub+zip");
}
static bool is_open_document_text(core::Bytes data)
{
    return has_mimetype_entry(data, "application/vnd.oasis.opendocument.text");
}
static bool is_open_document_spreadsheet(core::Bytes data)
{
    return has_mimetype_entry(data, "application/vnd.oasis.opendocument.spreadsheet");
}
static bool is_open_document_presentation(core::Bytes data)
{
    return has_mimetype_entry(data, "application/vnd.oasis.opendocument.presentation");
}

// Matroska and WebM share the EBML header; the document type near its start tells them apart.
static bool is_webm(core::Bytes data)
{
    // first() must not be asked for more bytes than there are, hence the minimum: 20 bytes of data
    // are searched whole.
    return holds_anywhere(data.first(std::min<std::size_t>(data.size(), 64)), "webm");
}

// Shared by the office, EPUB, OpenDocument and plain zip rows, so only their refine tests tell
// them apart.
constexpr std::string_view zip_local = "PK\x03\x04"sv;

// Builds a row with one part. The count of 1 keeps the empty second part out of used_parts, and a
// null refine lets the bytes decide alone.
static constexpr ContentSignature one(
    std::string_view mime, std::string_view extensions, SignaturePart part, bool (*refine)(core::Bytes) = nullptr)
{
    return ContentSignature { mime, extensions, { part, SignaturePart {} }, 1, refine };
}

// Builds a row for a format whose mark is split by bytes that vary: "RIFF" at 0 and "WEBP" at 8
// match whatever stands in bytes 4 to 7.
static constexpr ContentSignature two(
    std::string_view mime, std::string_view extensions, SignaturePart first, SignaturePart second)
{
    return ContentSignature { mime, extensions, { first, second }, 2, nullptr };
}

// Keep cr2 above tiff, webm above mkv and the zip-based packages above zip, or the broader row
// takes their files. The sv suffix keeps zero bytes inside a literal; without it "MM\0*" would end
// after "MM". Literals are split after \xFD and \x7F because the next character is a hex digit and
// would join the escape. Extensions must be lower case with single blanks between them.
constexpr ContentSignature signatures[] = {
    // Images.
    one("image/png", "png", { 0, "\x89PNG\r\n\x1a\n"sv }),
    one("image/jpeg", "jpg jpeg", { 0, "\xFF\xD8\xFF"sv }),
    one("image/gif", "gif", { 0, "GIF87a"sv }),
    one("image/gif", "gif", { 0, "GIF89a"sv }),
    two("image/webp", "webp", { 0, "RIFF"sv }, { 8, "WEBP"sv }),
    two("image/x-canon-cr2", "cr2", { 0, "II*\0"sv }, { 8, "CR"sv }),
    one("image/tiff", "tif tiff nef arw dng", { 0, "II*\0"sv }),
    one("image/tiff", "tif tiff nef arw dng", { 0, "MM\0*"sv }),
    two("image/bmp", "bmp", { 0, "BM"sv }, { 6, "\0\0\0\0"sv }),
    one("image/vnd.adobe.photoshop", "psd", { 0, "8BPS"sv }),
    one("image/heic", "heic", { 4, "ftypheic"sv }),
    one("image/heic", "heic", { 4, "ftypheix"sv }),
    one("image/heif", "heif heic", { 4, "ftypmif1"sv }),
    one("image/x-icon", "ico", { 0, "\0\0\x01\0"sv }),
    // Video.
    one("video/mp4", "mp4", { 4, "ftypisom"sv }),
    one("video/mp4", "mp4", { 4, "ftypmp41"sv }),
    one("video/mp4", "mp4", { 4, "ftypmp42"sv }),
    one("video/mp4", "mp4", { 4, "ftypavc1"sv }),
    one("video/x-m4v", "m4v", { 4, "ftypM4V "sv }),
    one("video/quicktime", "mov", { 4, "ftypqt  "sv }),
    one("video/3gpp", "3gp", { 4, "ftyp3gp"sv }),
    one("video/webm", "webm", { 0, "\x1A\x45\xDF\xA3"sv }, is_webm),
    one("video/x-matroska", "mkv", { 0, "\x1A\x45\xDF\xA3"sv }),
    two("video/x-msvideo", "avi", { 0, "RIFF"sv }, { 8, "AVI "sv }),
    one("video/x-flv", "flv", { 0, "FLV\x01"sv }),
    one("video/x-ms-asf", "wmv wma asf", { 0, "\x30\x26\xB2\x75\x8E\x66\xCF\x11"sv }),
    one("video/mpeg", "mpg mpeg vob", { 0, "\0\0\x01\xBA"sv }),
    one("video/mpeg", "mpg mpeg", { 0, "\0\0\x01\xB3"sv }),
    // Audio.
    one("audio/mp4", "m4a", { 4, "ftypM4A "sv }),
    one("audio/mpeg", "mp3", { 0, "ID3"sv }),
    one("audio/mpeg", "mp3", { 0, "\xFF\xFB"sv }),
    one("audio/mpeg", "mp3", { 0, "\xFF\xF3"sv }),
    one("audio/mpeg", "mp3", { 0, "\xFF\xF2"sv }),
    one("audio/aac", "aac", { 0, "\xFF\xF1"sv }),
    one("audio/aac", "aac", { 0, "\xFF\xF9"sv }),
    two("audio/x-wav", "wav", { 0, "RIFF"sv }, { 8, "WAVE"sv }),
    two("audio/aiff", "aiff", { 0, "FORM"sv }, { 8, "AIFF"sv }),
    one("audio/x-flac", "flac", { 0, "fLaC"sv }),
    one("audio/ogg", "ogg opus", { 0, "OggS"sv }),
    one("audio/midi", "mid midi", { 0, "MThd"sv }),
    // Documents, among them the packages that are zip files inside.
    one("application/pdf", "pdf", { 0, "%PDF-"sv }),
    one("application/rtf", "rtf", { 0, "{\\rtf"sv }),
    one("application/x-ole-storage", "doc xls ppt msg", { 0, "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1"sv }),
    one("application/vnd.openxmlformats-officedocument.wordprocessingml.document", "docx", { 0, zip_local },
        is_word_package),
    one("application/vnd.openxmlformats-officedocument.spreadsheetml.sheet", "xlsx", { 0, zip_local },
        is_spreadsheet_package),
    one("application/vnd.openxmlformats-officedocument.presentationml.presentation", "pptx", { 0, zip_local },
        is_presentation_package),
    one("application/epub+zip", "epub", { 0, zip_local }, is_epub),
    one("application/vnd.oasis.opendocument.text", "odt", { 0, zip_local }, is_open_document_text),
    one("application/vnd.oasis.opendocument.spreadsheet", "ods", { 0, zip_local }, is_open_document_spreadsheet),
    one("application/vnd.oasis.opendocument.presentation", "odp", { 0, zip_local }, is_open_document_presentation),
    one("text/xml", "xml", { 0, "<?xml"sv }),
    // Archives.
    one("application/zip", "zip", { 0, zip_local }),
    one("application/zip", "zip", { 0, "PK\x05\x06"sv }),
    one("application/gzip", "gz", { 0, "\x1F\x8B\x08"sv }),
    one("application/x-bzip2", "bz2", { 0, "BZh"sv }),
    one("application/x-xz", "xz",
        { 0,
            "\xFD"
            "7zXZ\0"sv }),
    one("application/x-7z-compressed", "7z", { 0, "7z\xBC\xAF\x27\x1C"sv }),
    one("application/x-rar-compressed", "rar", { 0, "Rar!\x1A\x07"sv }),
    one("application/x-lzip", "lz", { 0, "LZIP"sv }),
    one("application/vnd.ms-cab-compressed", "cab", { 0, "MSCF"sv }),
    one("application/x-tar", "tar", { 257, "ustar"sv }),
    // Databases.
    one("application/vnd.sqlite3", "sqlite sqlite3 db", { 0, "SQLite format 3\0"sv }),
    one("application/x-msaccess", "mdb", { 4, "Standard Jet DB"sv }),
    one("application/x-msaccess", "accdb", { 4, "Standard ACE DB"sv }),
    // Programs.
    one("application/x-executable", "",
        { 0,
            "\x7F"
            "ELF"sv }),
    one("application/x-msdownload", "exe dll", { 0, "MZ"sv }),
};

static bool parts_match(const ContentSignature& signature, core::Bytes data)
{
    // The parts are joined by "and", and data too short for a part fails in holds_at. The refine
    // test is left to the caller.
    for (const SignaturePart& part : signature.used_parts()) {
        if (!holds_at(data, part.offset, part.bytes))
            return false;
    }
    return true;
}

static bool lists_extension(std::string_view extensions, std::string_view wanted)
{
    // Whole words are compared, so "sql" is not found in "sqlite sqlite3 db" as a substring search
    // would have it. The wanted text must already be lower case.
    while (!extensions.empty()) {
        const std::size_t blank = extensions.find(' ');
        // For the last word blank is npos, and substr then takes all the rest.
        const std::string_view one_extension = extensions.substr(0, blank);
        if (one_extension == wanted)
            return true;
        // This must come before remove_prefix: npos + 1 wraps to 0, nothing would be removed and
        // the loop would not end.
        if (blank == std::string_view::npos)
            break;
        extensions.remove_prefix(blank + 1);
    }
    return false;
}

std::span<const ContentSignature> content_signatures()
{
    return signatures;
}

const ContentSignature* detect_content_signature(core::Bytes data)
{
    for (const ContentSignature& signature : signatures) {
        // The order matters, since the refine tests rely on the byte parts having matched. A plain
        // zip fails each package's test in turn and ends at the zip row.
        if (parts_match(signature, data) && (!signature.refine || signature.refine(data)))
            return &signature;
    }
    return nullptr;
}

std::optional<std::string_view> detect_mime_type(core::Bytes data)
{
    const ContentSignature* signature = detect_content_signature(data);
    if (!signature)
        return std::nullopt;
    // The text is a literal of the table, so it stays valid after data is gone.
    return signature->mime_type;
}

std::vector<const ContentSignature*> signatures_for_extension(std::string_view extension)
{
    std::vector<const ContentSignature*> found;
    // The table holds lower-case extensions and the comparison is exact, so "JPG" must become
    // "jpg" to be found.
    const std::string lower = core::ascii_to_lower(extension);
    if (lower.empty())
        return found;
    for (const ContentSignature& signature : signatures) {
        if (lists_extension(signature.extensions, lower))
            found.push_back(&signature);
    }
    return found;
}

std::optional<bool> starts_with_signature_of(std::string_view extension, core::Bytes data)
{
    const auto candidates = signatures_for_extension(extension);
    // No answer means the extension is unknown to the table, which callers can tell from false, a
    // known extension with other bytes.
    if (candidates.empty())
        return std::nullopt;
    // One matching row is enough: a gif may start with either "GIF87a" or "GIF89a".
    return std::any_of(candidates.begin(), candidates.end(),
        [&](const ContentSignature* signature) { return parts_match(*signature, data); });
}

} // namespace quillmar::index

// The classification rules and their extension tables.
#include "index/classification.h"

#include <array>
#include <filesystem>
#include <fstream>
#include <vector>

#include "core/byte_reader.h"
#include "core/utf16.h"
#include "core/windows_path.h"
#include "index/content_signatures.h"

namespace quillmar::index {

namespace {

struct ExtensionRow {
    FileCategory category;
    std::string_view extensions; // blank-separated, lower case
};

struct CategoryTextRow {
    std::string_view text;
    std::string_view extensions;
};

} // namespace

constexpr std::size_t classify_read_bytes = 512;
constexpr std::size_t sniff_read_bytes = 8192;

constexpr ExtensionRow extension_table[] = {
    { FileCategory::Image, "ai arw bmp cr2 dng gif ico jpg nef png psd raw svg tif heic heif jpeg tiff webp" },
    { FileCategory::Video, "ts 3gp avi flv m4v mkv mov mp4 mpg vob wmv mpeg webm" },
    { FileCategory::Audio, "aac m4a mid mp3 ogg wav wma aiff flac midi opus" },
    { FileCategory::Document,
        "csv doc htm key odp ods odt pdf ppt rtf txt xls docx epub html pptx xlsx pages numbers" },
    { FileCategory::Archive, "7z gz lz xz bz2 cab dmg img iso rar tar zip lzma" },
    { FileCategory::Code,
        "c h m r s cc cs fs go hs js kt ml pl pm py rb rs sh vb asm bat cfg cmd cpp css cxx hpp ini jsx lua php "
        "ps1 pyw tsx vue xml yml zsh bash conf dart java json less sass scss toml yaml cmake swift gradle svelte "
        "makefile properties" },
    { FileCategory::Database, "db dbf fdb mdb accdb sqlite sqlite3" },
};

constexpr CategoryTextRow category_text_table[] = {
    { "image", "jpg png gif bmp jpeg webp heic" },
    { "video", "mp4 mkv avi mov wmv" },
    { "audio", "mp3 wav aac flac" },
    { "document", "pdf doc xls ppt txt docx xlsx pptx" },
    { "archive", "7z gz zip rar tar" },
};

static bool lists(std::string_view extensions, std::string_view wanted)
{
    while (!extensions.empty()) {
        const std::size_t blank = extensions.find(' ');
        if (extensions.substr(0, blank) == wanted)
            return true;
        if (blank == std::string_view::npos)
            return false;
        extensions.remove_prefix(blank + 1);
    }
    return false;
}

static bool contains_any(std::string_view text, std::initializer_list<std::string_view> needles)
{
    for (const std::string_view needle : needles) {
        if (text.find(needle) != std::string_view::npos)
            return true;
    }
    return false;
}

// Reads up to limit bytes from the start of a file; none when it cannot be opened or read. Only regular files are
// opened: opening a named pipe found in a scanned folder would wait for a writer forever.
static std::optional<std::vector<std::uint8_t>> read_head(const std::string& path, std::size_t limit)
{
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error))
        return std::nullopt;
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return std::nullopt;
    std::vector<std::uint8_t> bytes(limit);
    file.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(limit));
    if (file.bad())
        return std::nullopt;
    bytes.resize(static_cast<std::size_t>(file.gcount()));
    return bytes;
}

std::string_view file_category_key(FileCategory category)
{
    static constexpr std::array<std::string_view, 8> keys
        = { "image", "video", "audio", "document", "archive", "code", "database", "other" };
    return keys[static_cast<std::size_t>(category) & 7];
}

std::string_view file_category_label(FileCategory category)
{
    static constexpr std::array<std::string_view, 8> labels
        = { "Images", "Videos", "Audio", "Documents", "Archives", "Code", "Databases", "Other" };
    return labels[static_cast<std::size_t>(category) & 7];
}

std::optional<std::string_view> file_extension(std::string_view path)
{
    while (!path.empty() && path.back() == '/')
        path.remove_suffix(1);
    const std::size_t slash = path.rfind('/');
    const std::string_view component = slash == std::string_view::npos ? path : path.substr(slash + 1);
    if (component == "..")
        return std::nullopt;
    return core::file_extension(component);
}

FileCategory classify_by_extension(std::string_view path)
{
    const auto extension = file_extension(path);
    if (!extension || !core::is_valid_utf8(*extension))
        return FileCategory::Other;
    const std::string lower = core::ascii_to_lower(*extension);
    for (const ExtensionRow& row : extension_table) {
        if (lists(row.extensions, lower))
            return row.category;
    }
    return FileCategory::Other;
}

FileCategory classify_file(const std::string& path)
{
    const auto head = read_head(path, classify_read_bytes);
    if (!head || head->empty())
        return classify_by_extension(path);
    const auto mime = detect_mime_type(*head);
    if (!mime)
        return classify_by_extension(path);

    const std::string_view m = *mime;
    if (m.size() >= 6 && m.starts_with("image/"))
        return FileCategory::Image;
    if (m.size() >= 6 && m.starts_with("video/"))
        return FileCategory::Video;
    if (m.size() >= 6 && m.starts_with("audio/"))
        return FileCategory::Audio;
    if (contains_any(m,
            { "pdf", "document", "text/plain", "text/html", "text/csv", "msword", "spreadsheet", "presentation",
                "officedocument" }))
        return FileCategory::Document;
    if (contains_any(m, { "zip", "compressed", "archive", "gzip", "bzip", "x-7z", "x-rar", "x-tar" }))
        return FileCategory::Archive;
    if (contains_any(m, { "sql", "sqlite", "x-dbm" }))
        return FileCategory::Database;
    if ((m.size() >= 7 && m.starts_with("text/x-")) || contains_any(m, { "javascript", "json", "xml" }))
        return FileCategory::Code;
    return classify_by_extension(path);
}

std::optional<std::string> sniff_mime_type(const std::string& path)
{
    const auto head = read_head(path, sniff_read_bytes);
    if (!head)
        return std::nullopt;
    const auto mime = detect_mime_type(*head);
    if (!mime)
        return std::nullopt;
    return std::string(*mime);
}

std::string_view category_of_file(std::optional<std::string_view> mime_type, std::string_view extension)
{
    if (mime_type) {
        const std::string_view m = *mime_type;
        if (m.size() >= 6 && m.starts_with("image/"))
            return "image";
        if (m.size() >= 6 && m.starts_with("video/"))
            return "video";
        if (m.size() >= 6 && m.starts_with("audio/"))
            return "audio";
        if (contains_any(m, { "pdf", "document", "text", "msword", "spreadsheet" }))
            return "document";
        if (contains_any(m, { "zip", "compressed", "archive" }))
            return "archive";
    }
    const std::string lower = core::ascii_to_lower(extension);
    if (lower.empty())
        return "other";
    for (const CategoryTextRow& row : category_text_table) {
        if (lists(row.extensions, lower))
            return row.text;
    }
    return "other";
}

} // namespace quillmar::index

// The extension table, the kind a name gives and the MIME sniff.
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

} // namespace

constexpr std::size_t sniff_read_bytes = 8192;

// Beyond the formats' usual list: ogv (Ogg video), ppm (portable pixmap) and xcf (layered pictures) are kinds a
// user expects, and the carving tool names files by them.
constexpr ExtensionRow extension_table[] = {
    { FileCategory::Image, "ai arw bmp cr2 dng gif ico jpg nef png ppm psd raw svg tif xcf heic heif jpeg tiff webp" },
    { FileCategory::Video, "ts 3gp avi flv m4v mkv mov mp4 mpg ogv vob wmv mpeg webm" },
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

std::string_view category_of_name(std::string_view name)
{
    const FileCategory category = classify_by_extension(name);
    if (category == FileCategory::Code || category == FileCategory::Database)
        return file_category_key(FileCategory::Other);
    return file_category_key(category);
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

} // namespace quillmar::index

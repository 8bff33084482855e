// Build-noise rules on file names.
#include "ntfs/noise_filter.h"

#include <array>
#include <string>

#include "core/windows_path.h"

namespace quillmar::ntfs {

namespace {

// Markers of the Rust toolchain's build output (rustc and Cargo target folders).
constexpr std::string_view metadata_extension = ".rmeta";
// Has no leading dot because it is tested as a prefix, while metadata_extension is tested as a
// suffix.
constexpr std::string_view metadata_word = "rmeta";
constexpr std::string_view library_archive_extension = ".rlib";
constexpr std::string_view codegen_unit_suffix = ".rcgu.o";
constexpr std::string_view compiler_name = "rustc";
// Begins with a dot, so the compiler_name prefix test does not cover it and it needs its own
// search.
constexpr std::string_view build_tool_metadata_marker = ".rustc_info.json";
constexpr std::string_view runtime_marker = ".rustup";

// Accepts lower-case digits only, so the text must be lower-cased first, as is_build_artifact_path
// does.
bool is_hex_digit(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
}

// True for an empty text; the caller's length test keeps that case away.
bool all_hex(std::string_view text)
{
    for (char c : text) {
        if (!is_hex_digit(c))
            return false;
    }
    return true;
}

bool contains(std::string_view text, std::string_view part)
{
    return text.find(part) != std::string_view::npos;
}

// Expects a lower-cased name. "main.rlib" is noise here, while "main.pdb", "main.exe" and "main.o"
// are not.
bool is_relaxed_noise(std::string_view lower)
{
    if (contains(lower, build_tool_metadata_marker) || contains(lower, "dep-graph") || contains(lower, "query-cache")
        || contains(lower, "work-products") || contains(lower, runtime_marker))
        return true;
    if (lower == "invoked.timestamp")
        return true;
    if (lower.starts_with(compiler_name) || lower.starts_with("s-hi"))
        return true;
    if (lower.ends_with(codegen_unit_suffix) || lower.ends_with(metadata_extension)
        || lower.ends_with(library_archive_extension))
        return true;
    return contains(lower, "tarnwick");
}

// Every name that is_relaxed_noise drops is dropped here too. A marker added there must be added
// here as well, or the strict mode would let through what the relaxed one drops.
bool is_strict_noise(std::string_view lower)
{
    if (lower.ends_with(codegen_unit_suffix) || lower.ends_with(metadata_extension)
        || lower.ends_with(library_archive_extension) || lower.ends_with(".d") || lower.ends_with(".pdb"))
        return true;
    if (lower.starts_with("dep-lib-") || lower.starts_with("lib-") || lower.starts_with("lib."))
        return true;
    if (contains(lower, build_tool_metadata_marker) || contains(lower, runtime_marker))
        return true;
    if (lower == "invoked.timestamp")
        return true;
    if (lower.starts_with("tmp.") || lower.starts_with(metadata_word) || lower.starts_with(compiler_name)
        || lower.starts_with("s-hi"))
        return true;
    // These match anywhere in the name, so "my-working-copy.txt" is noise despite its extension.
    if (contains(lower, "-working") || contains(lower, "dep-graph") || contains(lower, "query-cache")
        || contains(lower, "work-products") || contains(lower, "tarnwick"))
        return true;
    if (lower.starts_with("bin-"))
        return true;
    // Fourteen characters with ".o" mean a stem of at least twelve, made only of letters, digits,
    // '-' and '_'. "0123456789ab.o" is noise; "main.o" is too short, and "my.module.file.o" has
    // dots in its stem, so both pass.
    if (lower.ends_with(".o") && lower.size() >= 14 && !has_non_identifier_char(lower.substr(0, lower.size() - 2)))
        return true;
    return lower.ends_with(".bin") || lower.ends_with(".exe");
}

constexpr std::array<std::string_view, 32> user_extensions { ".txt", ".md", ".pdf", ".doc", ".docx", ".xls", ".xlsx",
    ".ppt", ".pptx", ".zip", ".rar", ".7z", ".png", ".jpg", ".jpeg", ".gif", ".webp", ".bmp", ".csv", ".xml", ".html",
    ".htm", ".cfg", ".ini", ".log", ".bak", ".sql", ".db", ".mp3", ".mp4", ".mkv", ".avi" };

} // namespace

bool is_build_artifact_path(std::string_view name, bool relaxed)
{
    if (name.empty() || contains(name, "\\") || contains(name, "/"))
        return false;
    std::string const lower = core::ascii_to_lower(name);
    // Applies in both modes, and to the whole name: 32 digits are dropped, while 31 digits, or 32
    // followed by ".txt", go on to the rules below.
    if (lower.size() >= 32 && all_hex(lower))
        return false;
    return relaxed ? !is_relaxed_noise(lower) : !is_strict_noise(lower);
}

bool has_user_file_extension(std::string_view name)
{
    // The noise rules come before the extension: "bin-data.txt" gives false although ".txt" is in
    // the list.
    if (!is_build_artifact_path(name, false))
        return false;
    std::string const lower = core::ascii_to_lower(name);
    for (std::string_view extension : user_extensions) {
        if (lower.ends_with(extension))
            return true;
    }
    return false;
}

// Works on bytes, so each byte of a non-ASCII UTF-8 character counts as a non-identifier
// character, as does a dot.
bool has_non_identifier_char(std::string_view text)
{
    for (char c : text) {
        const bool identifier = core::is_ascii_letter(c) || (c >= '0' && c <= '9') || c == '-' || c == '_';
        if (!identifier)
            return true;
    }
    return false;
}

} // namespace quillmar::ntfs

// Scan-source texts and their validation.
#include "devices/scan_source.h"

#include <array>
#include <filesystem>

#include <fmt/format.h>

#include "core/unicode.h"
#include "core/utf16.h"
#include "core/windows_path.h"
#include "platform/device_paths.h"
#include "platform/drive_table.h"

namespace quillmar::devices {

namespace {

// Works out what a source text names and whether a scan can start on it. Some functions go by the
// text alone, such as normalize_volume_root and is_disk_image_path; others consult the drive table
// and the file system through exists_as, root_is_accessible or unmounted_letter_of.
// validate_scan_source chooses the check by kind and turns a failed one into an InvalidSource
// error with advice. No state is kept: each helper asks for the current drive table itself, so two
// steps of one check may see different tables.
constexpr std::array<std::string_view, 8> image_extensions { "img", "raw", "vhd", "vhdx", "vmdk", "dmg", "iso", "dd" };

enum class Want { File, Folder, Any };

// Whether a native path, or an "X:\..." path through its letter's mount folder, names something of that kind.
bool exists_as(std::string_view path, Want want)
{
    const auto table = platform::current_drive_table();
    auto native = platform::windows_path_to_native(path, *table);
    if (!native)
        return false;
    std::error_code error;
    // status follows symbolic links, so a link is judged by what it leads to; a missing path gives
    // false.
    const auto status = std::filesystem::status(*native, error);
    if (error)
        return false;
    switch (want) {
    case Want::File:
        // A block device node passes as a file; a folder, pipe or character device does not.
        return std::filesystem::is_regular_file(status) || std::filesystem::is_block_file(status);
    case Want::Folder:
        return std::filesystem::is_directory(status);
    case Want::Any:
        return std::filesystem::exists(status);
    }
    return false;
}

// Whether a volume root "X:\" can be looked at: its mount folder, or for a letter without one (an image or a
// partition registered as a letter) its device.
bool root_is_accessible(std::string_view root)
{
    // Only the bare root "D:\" is handled here; "D:\x" goes to exists_as, which has to translate
    // it to a native path first.
    if (const auto letter = core::drive_letter_of(root); letter && core::without_drive_prefix(root) == "\\") {
        const auto table = platform::current_drive_table();
        const platform::DriveEntry* drive = table->find_letter(*letter);
        if (!drive)
            return false;
        std::error_code error;
        const std::string& target = drive->mount_folder ? *drive->mount_folder : drive->device;
        // This only looks the path up and opens nothing, so success does not promise that the
        // device can be read.
        return std::filesystem::exists(target, error) && !error;
    }
    return exists_as(root, Want::Any);
}

foundation::AppError invalid(std::string text)
{
    return foundation::AppError::invalid_source(std::move(text));
}

// What the user can do instead, after each refusal.
constexpr std::string_view choose_from_list = "; choose a disk or drive from the list";
constexpr std::string_view browse_for_image = "; check the path or choose the image file with Browse";
constexpr std::string_view browse_for_folder = "; check the path or choose the folder with Browse";
constexpr std::string_view choose_image_file
    = "; choose a disk image file (.img, .raw, .dd, .iso, .vhd, .vhdx, .vmdk or .dmg)";

// A folder source: the root of a letter without a mount folder is its volume, which the folder road scans without
// listing anything; every other folder must exist.
foundation::AppResult<void> check_folder_source(std::string_view source)
{
    if (const auto letter = unmounted_letter_of(source)) {
        // For "E:\docs" on an unmounted E: this returns the refusal at once; for "E:\" it succeeds
        // and the device is looked up next.
        TRY_VOID(check_folder_listable(source));
        if (root_is_accessible(fmt::format("{}:\\", *letter)))
            return {};
    } else if (exists_as(source, Want::Folder)) {
        return {};
    }
    return core::failure(invalid(fmt::format("folder does not exist: {}{}", source, browse_for_folder)));
}

} // namespace

// The match is exact, so "Image" with a capital gives Volume like any unknown text.
ScanSourceKind scan_source_kind_of(std::string_view text)
{
    if (text == "device")
        return ScanSourceKind::Device;
    if (text == "image")
        return ScanSourceKind::Image;
    if (text == "folder")
        return ScanSourceKind::Folder;
    return ScanSourceKind::Volume;
}

std::optional<char> drive_letter_of_path_canonical(std::string_view path)
{
    // The text is tried first, so "D:\gone" gives D even when nothing exists there.
    if (const auto letter = drive_letter_of_path(path))
        return letter;
    std::error_code error;
    // canonical resolves symbolic links and needs the whole path to exist; a missing path
    // therefore ends in none.
    const auto canonical = std::filesystem::canonical(std::string(core::trim_white_space(path)), error);
    if (error)
        return std::nullopt;
    const std::string text = canonical.string();
    // A text that the lossy conversion changes is not valid UTF-8, and such a path gets no letter.
    if (core::utf8_lossy(text) != text)
        return std::nullopt;
    const auto table = platform::current_drive_table();
    const auto windows = platform::native_to_windows_path(text, *table);
    if (!windows)
        return std::nullopt;
    return drive_letter_of_path(*windows);
}

std::optional<char> folder_drive_root(std::string_view folder)
{
    std::string_view text = core::trim_white_space(folder);
    // Backslashes are removed first and not tried again after the slashes: "E:/\" shrinks to "E:"
    // and counts as a root.
    while (text.ends_with('\\'))
        text.remove_suffix(1);
    while (text.ends_with('/'))
        text.remove_suffix(1);
    if (text.size() != 2 || text[1] != ':')
        return std::nullopt;
    // Whether the character before ':' is a letter has not been checked yet; this call settles it.
    return drive_letter_of_path_canonical(folder);
}

std::optional<char> unmounted_letter_of(std::string_view path)
{
    const auto letter = core::drive_letter_of(core::trim_white_space(path));
    if (!letter)
        return std::nullopt;
    const auto table = platform::current_drive_table();
    const platform::DriveEntry* drive = table->find_letter(*letter);
    // A letter missing from the table gives none, just as a mounted one does, so callers cannot
    // tell the two apart here.
    if (!drive || drive->mount_folder)
        return std::nullopt;
    return letter;
}

foundation::AppResult<void> check_folder_listable(std::string_view folder)
{
    const auto letter = unmounted_letter_of(folder);
    if (!letter || folder_drive_root(folder))
        return {};
    return core::failure(
        invalid(fmt::format("{} cannot be listed: {}: has no mount folder; scan the drive instead", folder, *letter)));
}

std::string normalize_volume_root(std::string_view path)
{
    const std::string_view trimmed = core::trim_white_space(path);
    if (trimmed.size() == 2 && trimmed[1] == ':')
        return core::to_upper_full(trimmed) + "\\";
    // Only the bare "e:" above is upper-cased. "\\.\D:" has '\' as its second character, so it
    // passes both tests by and is only trimmed.
    if (trimmed.size() > 2 && trimmed[1] == ':' && trimmed.back() != '\\')
        return std::string(trimmed) + "\\";
    return std::string(trimmed);
}

std::optional<VolumeSource> volume_source_of_path(std::string_view path)
{
    // For " \\.\d: " the letter is D and the root "D:\", while device_path keeps the sender's
    // lower-case "\\.\d:".
    const auto letter = drive_letter_of_path(path);
    if (!letter)
        return std::nullopt;
    const std::string_view trimmed = core::trim_white_space(path);
    VolumeSource source;
    source.letter = *letter;
    source.root = fmt::format("{}:\\", *letter);
    source.device_path
        = platform::is_device_namespace_path(trimmed) ? std::string(trimmed) : platform::volume_device_path_of(*letter);
    return source;
}

bool is_disk_image_path(std::string_view path)
{
    const auto extension = core::file_extension(core::path_file_name(path));
    if (!extension || core::utf8_lossy(*extension) != *extension)
        return false;
    // The table holds lower-case entries without a dot, so "Disk.VHDX" is looked up as vhdx.
    const std::string lower = core::ascii_to_lower(*extension);
    return std::find(image_extensions.begin(), image_extensions.end(), lower) != image_extensions.end();
}

PhysicalSource resolve_scan_device(std::string_view source)
{
    if (const auto letter = drive_letter_of_path(source))
        return resolve_physical_source(*letter, false);
    return PhysicalSource { std::string(source), std::nullopt };
}

// Unlike resolve_scan_device this accepts native paths: a file below a mount folder resolves to
// the disk of that folder's letter.
std::optional<PhysicalSource> resolve_scan_device_of_path(std::string_view path)
{
    const auto letter = drive_letter_of_path_canonical(path);
    if (!letter)
        return std::nullopt;
    return resolve_physical_source(*letter, false);
}

foundation::AppResult<void> validate_scan_source(ScanSourceKind kind, std::string_view source)
{
    switch (kind) {
    case ScanSourceKind::Device: {
        if (source.empty())
            return core::failure(invalid(fmt::format("no device selected{}", choose_from_list)));
        if (platform::is_device_namespace_path(source))
            return {};
        std::string_view rest = source;
        // "D:\\" is cut to "D:" and passes, while "D:\x" keeps its tail and fails. Blanks are not
        // trimmed, so " D:" fails too. Only the form of the text is judged; no device is looked
        // up.
        while (rest.ends_with('\\'))
            rest.remove_suffix(1);
        if (rest.size() == 2 && core::is_ascii_letter(rest[0]) && rest[1] == ':')
            return {};
        return core::failure(
            invalid(fmt::format("expected device path or drive letter, got: {}{}", source, choose_from_list)));
    }
    case ScanSourceKind::Image:
        // Existence is tested before the extension, so a missing "a.txt" is reported as not found
        // rather than as an unsupported format.
        if (!exists_as(source, Want::File))
            return core::failure(invalid(fmt::format("image file not found: {}{}", source, browse_for_image)));
        if (!is_disk_image_path(source))
            return core::failure(invalid(fmt::format("unsupported image format: {}{}", source, choose_image_file)));
        return {};
    case ScanSourceKind::Folder:
        return check_folder_source(source);
    case ScanSourceKind::Volume: {
        const auto letter = drive_letter_of_path(source);
        // With a letter the rest of the path is dropped: "d:\docs" is checked as "D:\". Without
        // one, a native mount folder is looked up as given.
        const std::string root = letter ? fmt::format("{}:\\", *letter) : normalize_volume_root(source);
        if (root_is_accessible(root))
            return {};
        return core::failure(
            invalid(fmt::format("volume not accessible: {} (mount {}){}", source, root, choose_from_list)));
    }
    }
    return {};
}

} // namespace quillmar::devices

// Device views from sysfs ("dev", "partition", "loop/backing_file") and /proc/self/mountinfo.
#include "platform/device_views.h"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <optional>
#include <sstream>
#include <string_view>
#include <system_error>

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <fmt/format.h>

#include "platform/file_identity.h"

namespace quillmar::platform {

namespace fs = std::filesystem;

namespace {

// Files and folders of a sysfs tree and lines of a mount table are few; these bounds only keep a broken or hostile
// tree from making the walk endless.
constexpr std::size_t max_listed_entries = 65536;
constexpr std::size_t max_mount_lines = 65536;

std::optional<std::string> first_line(const fs::path& file)
{
    std::ifstream in(file);
    std::string line;
    if (!in || !std::getline(in, line))
        return std::nullopt;
    return line;
}

std::optional<unsigned> decimal(std::string_view text)
{
    unsigned value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

// "major:minor" as sysfs "dev" files and the mount table write a device number.
std::optional<std::uint64_t> device_number(std::string_view text)
{
    const std::size_t colon = text.find(':');
    if (colon == std::string_view::npos)
        return std::nullopt;
    const auto major_number = decimal(text.substr(0, colon));
    const auto minor_number = decimal(text.substr(colon + 1));
    if (!major_number || !minor_number)
        return std::nullopt;
    return static_cast<std::uint64_t>(makedev(*major_number, *minor_number));
}

std::optional<std::uint64_t> device_number_in(const fs::path& folder)
{
    const auto text = first_line(folder / "dev");
    return text ? device_number(*text) : std::nullopt;
}

void add_once(std::vector<std::uint64_t>& numbers, std::uint64_t number)
{
    if (std::find(numbers.begin(), numbers.end(), number) == numbers.end())
        numbers.push_back(number);
}

std::vector<fs::path> sub_folders(const fs::path& folder)
{
    std::vector<fs::path> folders;
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end && folders.size() < max_listed_entries;
         it.increment(error)) {
        if (it->is_directory(error))
            folders.push_back(it->path());
    }
    return folders;
}

// The block device whose sysfs folder this is and the partitions listed in it.
void add_with_partitions(std::vector<std::uint64_t>& numbers, const fs::path& block_folder)
{
    const auto own = device_number_in(block_folder);
    if (!own)
        return;
    add_once(numbers, *own);
    for (const fs::path& child : sub_folders(block_folder)) {
        std::error_code error;
        if (!fs::exists(child / "partition", error))
            continue;
        if (const auto partition = device_number_in(child))
            add_once(numbers, *partition);
    }
}

// The loop devices whose backing file is the image, found by identity, so any path to it counts.
void add_loops_over(std::vector<std::uint64_t>& numbers, const FileIdentity& image, const std::string& sysfs_root)
{
    for (const fs::path& block_folder : sub_folders(fs::path(sysfs_root) / "block")) {
        const auto backing_file = first_line(block_folder / "loop" / "backing_file");
        if (!backing_file || backing_file->empty())
            continue;
        const auto backing = identify_file(*backing_file);
        if (backing && is_same_file(*backing, image))
            add_with_partitions(numbers, block_folder);
    }
}

bool is_octal_digit(char c)
{
    return c >= '0' && c <= '7';
}

// A mount table path with its octal escapes ("\040" for a blank) decoded.
std::string unescaped(std::string_view text)
{
    std::string plain;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && text.size() - i > 3 && is_octal_digit(text[i + 1]) && is_octal_digit(text[i + 2])
            && is_octal_digit(text[i + 3])) {
            plain.push_back(
                static_cast<char>(((text[i + 1] - '0') << 6) | ((text[i + 2] - '0') << 3) | (text[i + 3] - '0')));
            i += 3;
            continue;
        }
        plain.push_back(text[i]);
    }
    return plain;
}

// Adds the file systems mounted from one of the block devices already in numbers. A mountinfo line reads "id
// parent major:minor root mount-point options [optional fields] - type source super-options"; the source names the
// device.
void add_mounts_of(std::vector<std::uint64_t>& numbers, const std::string& mount_table)
{
    const std::vector<std::uint64_t> block_devices = numbers;
    std::ifstream in(mount_table);
    std::string line;
    for (std::size_t count = 0; count < max_mount_lines && std::getline(in, line); ++count) {
        std::istringstream fields(line);
        std::string id, parent, file_system, field;
        if (!(fields >> id >> parent >> file_system))
            continue;
        while (fields >> field && field != "-") { }
        std::string type, source;
        // Only device nodes are looked at: a FUSE source may name any path, one on a hung network mount included.
        if (field != "-" || !(fields >> type >> source) || !source.starts_with("/dev/"))
            continue;
        struct stat status { };
        if (::stat(unescaped(source).c_str(), &status) != 0 || !S_ISBLK(status.st_mode))
            continue;
        const auto shown = static_cast<std::uint64_t>(status.st_rdev);
        if (std::find(block_devices.begin(), block_devices.end(), shown) == block_devices.end())
            continue;
        if (const auto number = device_number(file_system))
            add_once(numbers, *number);
    }
}

} // namespace

std::vector<std::uint64_t> file_systems_showing(const fs::path& device, const DeviceViewSources& sources)
{
    const auto identity = identify_file(device);
    if (!identity)
        return {};
    std::vector<std::uint64_t> numbers;
    if (identity->block_device) {
        add_with_partitions(numbers,
            fs::path(sources.sysfs_root) / "dev" / "block"
                / fmt::format("{}:{}", major(*identity->block_device), minor(*identity->block_device)));
        // A device sysfs does not know still shows its own data.
        add_once(numbers, *identity->block_device);
    } else {
        add_loops_over(numbers, *identity, sources.sysfs_root);
    }
    if (!numbers.empty())
        add_mounts_of(numbers, sources.mount_table);
    return numbers;
}

} // namespace quillmar::platform

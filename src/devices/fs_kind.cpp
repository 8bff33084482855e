// File-system kinds by name and by boot sector.
#include "devices/fs_kind.h"

#include <array>

#include "core/unicode.h"
#include "devices/volume_list.h"
#include "ipc/volume_opener.h"

namespace quillmar::devices {

// Turns file-system names and boot-sector bytes into kinds, and kinds back into names.
// detect_fs_kind takes the drive table's name when parse_fs_kind knows it; otherwise
// probe_volume_fs_kind opens the volume and the bytes read end up in fs_kind_of_boot_sector.
// Errors travel up as results until detect_fs_kind turns them into Unknown.
std::optional<std::string_view> fs_kind_text(FsKind kind)
{
    switch (kind) {
    case FsKind::Ntfs:
        return "NTFS";
    case FsKind::Fat32:
        return "FAT32";
    case FsKind::Fat:
        return "FAT";
    case FsKind::Exfat:
        return "EXFAT";
    case FsKind::Unknown:
        return std::nullopt;
    }
    // Reached only by a value outside the enumerators, such as one made by a cast.
    return std::nullopt;
}

std::optional<FsKind> parse_fs_kind(std::string_view name)
{
    const std::string upper = core::to_upper_full(core::trim_white_space(name));
    if (upper == "NTFS")
        return FsKind::Ntfs;
    if (upper == "EXFAT")
        return FsKind::Exfat;
    if (upper == "FAT32")
        return FsKind::Fat32;
    if (upper == "FAT")
        return FsKind::Fat;
    return std::nullopt;
}

FsKind fs_kind_of_boot_sector(core::Bytes sector)
{
    // The furthest field starts at 82 and is 8 bytes long, so it ends at byte 90 and this one
    // check covers every read below.
    if (sector.size() < 90)
        return FsKind::Unknown;
    const auto field = [&](std::size_t offset) {
        return std::string_view(reinterpret_cast<const char*>(sector.data()) + offset, 8);
    };
    if (field(3) == "NTFS    ")
        return FsKind::Ntfs;
    if (field(3) == "EXFAT   ")
        return FsKind::Exfat;
    if (field(82) == "FAT32   ")
        return FsKind::Fat32;
    if (field(82) == "FAT16   " || field(54) == "FAT16   ")
        return FsKind::Fat;
    return FsKind::Unknown;
}

core::Result<FsKind> probe_volume_fs_kind(char letter)
{
    const ipc::OpenedVolume volume = TRY(ipc::open_volume(letter));
    return probe_fs_kind_of_volume(volume.reader());
}

core::Result<FsKind> probe_fs_kind_of_volume(platform::RandomAccessReader& volume)
{
    // A device with 4096-byte sectors can refuse a 512-byte read, hence the second size. That
    // second read must be complete to count.
    for (const std::size_t size : { std::size_t { 512 }, std::size_t { 4096 } }) {
        std::vector<std::uint8_t> sector(size);
        auto got = volume.read_at(0, sector);
        if (!got || *got < size) {
            // A short read at the end of a tiny volume still says what it holds.
            if (got && *got > 0 && size == 512)
                return fs_kind_of_boot_sector(core::Bytes(sector).first(*got));
            continue;
        }
        return fs_kind_of_boot_sector(sector);
    }
    return core::fail(core::ErrorCode::Io, "cannot read boot sector");
}

FsKind detect_fs_kind(char letter)
{
    // A name that parse_fs_kind does not know, such as "ext4", also falls through to the probe.
    if (const auto name = volume_fs_name(letter))
        if (const auto kind = parse_fs_kind(*name))
            return *kind;
    return probe_volume_fs_kind(letter).value_or(FsKind::Unknown);
}

} // namespace quillmar::devices

// Recycle Bin $I decoding.
#include "ntfs/recycle_info.h"

#include <algorithm>

#include <fmt/format.h>

#include "core/utf16.h"
#include "ntfs/name_units.h"
#include "ntfs/scope_path.h"

namespace quillmar::ntfs {

namespace {

constexpr std::size_t header_bytes = 28;
constexpr std::size_t version1_name_offset = 24;
constexpr std::size_t version1_name_bytes = 520;
constexpr std::size_t version1_file_bytes = version1_name_offset + version1_name_bytes;
constexpr std::uint64_t longest_declared_units = 32768;
constexpr std::uint64_t longest_fallback_units = 65534;

// Needs at least 544 bytes (24 + 520), because subspan does not check its range; both calls in
// decode_recycle_info test the size first.
std::optional<std::string> version1_name(core::Bytes file)
{
    return decode_recycle_name(file.subspan(version1_name_offset, version1_name_bytes));
}

// The version 2 rules: the declared length when it fits, else everything after the header; a short file (29
// bytes or fewer) with no usable length has no name.
std::optional<std::string> version2_name(core::Bytes file, std::uint32_t units)
{
    const core::Bytes rest = file.subspan(header_bytes);
    std::optional<std::string> name;
    // The cap of 32768 units and the widening to size_t keep the doubling from overflowing. With
    // 11 units the path takes 22 bytes, so the file must have at least 28 + 22 = 50.
    if (units >= 1 && units <= longest_declared_units && header_bytes + 2 * std::size_t { units } <= file.size()) {
        name = decode_recycle_name(rest.first(2 * std::size_t { units }));
        if (!name)
            name = decode_recycle_name(rest);
    } else {
        // At 28 or 29 bytes the rest is 0 or 1 byte, less than one UTF-16 unit.
        if (file.size() <= header_bytes + 1)
            return std::nullopt;
        name = decode_recycle_name(rest);
    }
    if (!name && units >= 2 && units <= longest_fallback_units)
        name = decode_recycle_name(rest.first(std::min<std::size_t>(units, rest.size())));
    return name;
}

} // namespace

std::optional<std::string> decode_recycle_name(core::Bytes bytes)
{
    if (bytes.size() < 2)
        return std::nullopt;
    const std::u16string units = utf16_units_until_nul(bytes);
    if (units.empty())
        return std::nullopt;
    return core::utf16_to_utf8(units);
}

core::Result<std::string> decode_recycle_info(core::Bytes file)
{
    core::ByteReader reader(file);
    // This read rejects files under 28 bytes, which makes the loads at 0 and 24 and the later
    // subspan at 28 valid.
    const core::Bytes header = TRY(reader.bytes(header_bytes));
    std::uint64_t const version = core::load_le(header.data(), 8);
    // In a version 1 file these four bytes are already the first two units of the path, so that
    // branch ignores the value.
    const auto units = static_cast<std::uint32_t>(core::load_le(header.data() + 24, 4));
    std::optional<std::string> name;
    if (version == 1) {
        if (file.size() < version1_file_bytes)
            return core::fail(core::ErrorCode::Truncated,
                fmt::format("$I version 1 of {} bytes: shorter than {}", file.size(), version1_file_bytes));
        name = version1_name(file);
    } else {
        name = version2_name(file, units);
        // Only a version other than 1 and 2 gets this second try, and only when the file is long
        // enough for the version 1 layout.
        if (!name && version != 2 && file.size() >= version1_file_bytes)
            name = version1_name(file);
    }
    if (!name)
        return core::fail(core::ErrorCode::NotFound,
            fmt::format("$I version {} of {} bytes: no path can be read", version, file.size()));
    std::string path(strip_verbatim_prefix(*name));
    // A name with units in it can still be empty once stripped, which decode_recycle_name cannot
    // notice.
    if (path.empty())
        return core::fail(core::ErrorCode::NotFound, fmt::format("$I version {}: the path is blank", version));
    if (has_unsafe_component(path))
        return core::fail(core::ErrorCode::Corrupt,
            fmt::format("$I version {}: the path has a \".\" or \"..\" component or a control character", version));
    return path;
}

} // namespace quillmar::ntfs

// Output folders, names and the writes that never replace.
#include "tasks/output_place.h"

#include <algorithm>

#include <fmt/format.h>

#include "core/utf16.h"
#include "core/windows_path.h"

namespace quillmar::tasks {

namespace {

// A name that is no UTF-8 keeps its bytes wherever the destination takes them, as they are what the volume held (an
// old code page's names among them, which a user can still convert); file systems that keep names as Unicode
// refuse such bytes (exFAT and NTFS through their FUSE drivers answer EILSEQ), and there the name is made again as
// it is shown, each such byte as U+FFFD. A name found taken, or a link standing in the way, is no refusal of the
// name.
bool may_retry_as_shown(std::string_view name, const core::Error& error)
{
    return !core::is_valid_utf8(name) && error.code != core::ErrorCode::AlreadyExists
        && error.code != core::ErrorCode::NotFound;
}

core::Result<platform::FolderHandle> enter_child(const platform::FolderHandle& parent, const std::string& segment)
{
    auto child = parent.enter_child_folder(segment);
    if (!child && may_retry_as_shown(segment, child.error()))
        return parent.enter_child_folder(core::utf8_lossy(segment));
    return child;
}

// The first of planned and its clash names that attempt takes.
template <typename Attempt>
core::Result<std::string> first_free_name(
    const std::filesystem::path& folder, const std::string& planned, const Attempt& attempt)
{
    for (unsigned k = 0; k <= max_clash_candidates; ++k) {
        std::string candidate = k == 0 ? planned : clash_candidate(planned, k);
        auto written = attempt(candidate);
        if (written)
            return candidate;
        if (written.error().code != core::ErrorCode::AlreadyExists)
            return core::fail(std::move(written.error()));
    }
    return core::fail(core::ErrorCode::AlreadyExists,
        fmt::format("{} and all {} names after it are taken", (folder / planned).string(), max_clash_candidates));
}

} // namespace

std::string plain_file_name(std::string_view name)
{
    if (name.empty() || name == "." || name == "..")
        return "file";
    std::string plain(name);
    for (char& c : plain) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F || c == '/' || c == '\\')
            c = '_';
    }
    return plain;
}

std::string clash_candidate(std::string_view name, unsigned k)
{
    std::string_view stem = core::file_stem(name);
    if (stem.empty())
        stem = "file";
    const auto extension = core::file_extension(name);
    return extension ? fmt::format("{}_({}).{}", stem, k, *extension) : fmt::format("{}_({})", stem, k);
}

OutputFolders::OutputFolders(platform::FolderHandle destination)
    : m_destination(std::move(destination))
{
}

core::Result<const platform::FolderHandle*> OutputFolders::enter(std::span<const std::string> segments)
{
    if (segments.empty())
        return &m_destination;
    if (m_last_folder && std::equal(segments.begin(), segments.end(), m_last_segments.begin(), m_last_segments.end()))
        return &*m_last_folder;
    m_last_folder.reset();
    platform::FolderHandle folder = TRY(enter_child(m_destination, segments.front()));
    for (const std::string& segment : segments.subspan(1)) {
        platform::FolderHandle child = TRY(enter_child(folder, segment));
        folder = std::move(child);
    }
    m_last_segments.assign(segments.begin(), segments.end());
    m_last_folder = std::move(folder);
    return &*m_last_folder;
}

template <typename Attempt> core::Result<void> OutputSlot::at_first_free_name(const Attempt& attempt)
{
    auto taken = first_free_name(m_folder.path(), m_name, attempt);
    if (!taken && may_retry_as_shown(m_name, taken.error()))
        taken = first_free_name(m_folder.path(), core::utf8_lossy(m_name), attempt);
    if (!taken)
        return core::fail(std::move(taken.error()));
    m_name = std::move(*taken);
    return {};
}

core::Result<void> OutputSlot::write_new_file(const FileWriter& write)
{
    auto unnamed = m_folder.create_unnamed_file();
    if (unnamed)
        return write_unnamed_file(unnamed->get(), write);
    if (unnamed.error().code != core::ErrorCode::Unsupported)
        return core::fail(std::move(unnamed.error()));
    return write_partial_file(write);
}

core::Result<void> OutputSlot::write_unnamed_file(int descriptor, const FileWriter& write)
{
    // The file has no name until it is whole; one that fails vanishes with its descriptor.
    const std::uint64_t written = TRY(write(descriptor));
    const std::uint64_t held = TRY(platform::open_file_size(descriptor));
    TRY_VOID(check_holds_written(held, written));
    return at_first_free_name(
        [&](const std::string& candidate) { return m_folder.name_unnamed_file(descriptor, candidate); });
}

core::Result<void> OutputSlot::write_partial_file(const FileWriter& write)
{
    platform::TemporaryFile partial = TRY(m_folder.create_temporary_file(partial_copy_prefix));
    auto whole = [&]() -> core::Result<void> {
        const std::uint64_t written = TRY(write(partial.descriptor.get()));
        partial.descriptor.reset();
        // The file the name will show, as the file system holds it.
        const std::uint64_t held = TRY(m_folder.regular_file_size(partial.name));
        TRY_VOID(check_holds_written(held, written));
        return move_in(m_folder, partial.name);
    }();
    if (!whole)
        (void)m_folder.remove_file(partial.name);
    return whole;
}

core::Result<void> OutputSlot::check_holds_written(std::uint64_t held, std::uint64_t written) const
{
    if (held == written)
        return {};
    return core::fail(core::ErrorCode::InvalidArgument,
        fmt::format("the copy for {} holds {} bytes where {} were written", path().string(), held, written));
}

core::Result<void> OutputSlot::move_in(const platform::FolderHandle& from, std::string_view from_name)
{
    return at_first_free_name(
        [&](const std::string& candidate) { return m_folder.move_in(from, from_name, candidate); });
}

} // namespace quillmar::tasks

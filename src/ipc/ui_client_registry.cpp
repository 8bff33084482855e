// Reading, writing and locked updates of the UI-client registry file.
#include "ipc/ui_client_registry.h"

#include <charconv>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>

#include "core/unicode.h"
#include "platform/app_folders.h"
#include "platform/file_lock.h"
#include "platform/file_system.h"
#include "platform/output_file.h"

namespace quillmar::ipc {

// Keeps a list of numeric ids in a text file, one per line. A change goes through
// update_ui_clients, which takes a lock, reads the list, lets the caller's function edit it and
// writes it back. Reading is forgiving: a file that cannot be opened gives an empty list, and
// lines that are no id are dropped.
std::filesystem::path default_ui_clients_file()
{
    return platform::app_data_dir() / ui_clients_file_name;
}

static std::optional<std::uint32_t> parse_id(std::string_view line)
{
    // One plus is accepted, so "+12" gives 12.
    if (line.starts_with('+'))
        line.remove_prefix(1);
    // from_chars takes no sign and no white space here, so "+-5", "+ 5" and "1 2" are refused.
    if (line.empty() || line.front() < '0' || line.front() > '9')
        return std::nullopt;
    std::uint32_t id = 0;
    const auto [end, error] = std::from_chars(line.data(), line.data() + line.size(), id);
    // "12a" stops before the end and "4294967296" does not fit 32 bits; both are refused, not cut
    // down to a number.
    if (error != std::errc() || end != line.data() + line.size())
        return std::nullopt;
    return id;
}

std::vector<std::uint32_t> parse_ui_clients(std::string_view text)
{
    std::vector<std::uint32_t> ids;
    while (!text.empty()) {
        const std::size_t newline = text.find('\n');
        std::string_view line = text.substr(0, newline);
        text = newline == std::string_view::npos ? std::string_view {} : text.substr(newline + 1);
        // Trimmed first because parse_id refuses white space around the digits.
        if (auto id = parse_id(core::trim_white_space(line)))
            ids.push_back(*id);
    }
    return ids;
}

std::string format_ui_clients(const std::vector<std::uint32_t>& ids)
{
    std::string text;
    // The newline goes between ids, not after the last: 7 and 12 give "7\n12", which
    // parse_ui_clients reads back the same.
    for (std::size_t i = 0; i < ids.size(); ++i) {
        if (i > 0)
            text += '\n';
        text += std::to_string(ids[i]);
    }
    return text;
}

std::vector<std::uint32_t> read_ui_clients(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return {};
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return parse_ui_clients(text);
}

void write_ui_clients(const std::filesystem::path& file, const std::vector<std::uint32_t>& ids)
{
    (void)platform::create_folders(file.parent_path());
    // An empty list is stored as no file, which read_ui_clients turns back into an empty list.
    if (ids.empty()) {
        std::error_code ignored;
        std::filesystem::remove(file, ignored);
        return;
    }
    auto out = platform::OutputFile::create_beside(file.string());
    if (!out)
        return;
    const std::string text = format_ui_clients(ids);
    if (!out->write_all(core::Bytes(reinterpret_cast<const std::uint8_t*>(text.data()), text.size())))
        return;
    (void)out->commit();
}

std::vector<std::uint32_t> prune_dead_ui_clients(
    const std::vector<std::uint32_t>& ids, const std::function<bool(std::uint32_t)>& alive)
{
    std::vector<std::uint32_t> live;
    // Order and duplicates are kept; alive is asked once per entry.
    for (const std::uint32_t id : ids)
        if (alive(id))
            live.push_back(id);
    return live;
}

std::vector<std::uint32_t> update_ui_clients(
    const std::filesystem::path& file, const std::function<void(std::vector<std::uint32_t>&)>& change)
{
    (void)platform::create_folders(file.parent_path());
    // The lock sits on a separate file because write_ui_clients may remove the list itself. The
    // variable lives until the return, so it spans reading, changing and writing; reading earlier
    // could lose another writer's change.
    const auto lock = platform::FileLock::acquire(file.string() + ".lock");
    std::vector<std::uint32_t> ids = read_ui_clients(file);
    change(ids);
    write_ui_clients(file, ids);
    return ids;
}

} // namespace quillmar::ipc

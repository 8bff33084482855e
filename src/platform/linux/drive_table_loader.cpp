// The process-wide drive table: drives.json checked for its owner, lsblk run as a hidden child, both cached.
#include "platform/drive_table.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/app_folders.h"
#include "platform/child_process.h"
#include "platform/drives_json.h"
#include "platform/linux/os_error.h"

namespace quillmar::platform {

namespace {

constexpr auto discovery_lifetime = std::chrono::seconds(2);
constexpr auto lsblk_time_limit = std::chrono::seconds(8);

struct FileStamp {
    bool exists { false };
    std::int64_t modified_ns { 0 };
    std::uint64_t size { 0 };
    bool operator==(const FileStamp&) const = default;
};

// What the process knows of its table. The lock guards only these fields: nothing that may wait (lsblk, the file,
// the devices) runs while it is held.
struct Cache {
    std::mutex mutex;
    std::optional<DiscoverySources> sources;
    // Counts reloads and changes of the sources, so that a table built before one of them is not kept after it.
    std::uint64_t generation { 0 };
    std::string path;
    FileStamp stamp;
    std::shared_ptr<const DriveTable> table;
    std::optional<DriveTable> discovered;
    std::chrono::steady_clock::time_point discovered_at;
    bool used_discovery { true };
    DriveRefusalReporter reporter;
    // Which refusals went to the reporter already, for which version of which file.
    std::string reported_path;
    FileStamp reported_stamp;
    std::vector<DriveRefusal> reported;
};

Cache& cache()
{
    static Cache instance;
    return instance;
}

DriveTable discover(const DiscoverySources& sources)
{
    if (sources.lsblk_command.empty())
        return {};
    ChildCommand command;
    command.program = sources.lsblk_command.front();
    command.arguments.assign(sources.lsblk_command.begin() + 1, sources.lsblk_command.end());
    auto run = run_captured(command, ChildClock::now() + lsblk_time_limit);
    if (!run || !run->exit.succeeded())
        return {};
    auto table = discovered_table_from_lsblk(run->standard_output, sources.sysfs_root);
    return table ? std::move(*table) : DriveTable {};
}

// A root process takes only a table that root owns and others cannot change; anyone could otherwise point the
// privileged side at a device of their choosing. The checks look at the file actually opened, so a file swapped in
// after a look at the path is judged itself. Errors do not name the file: the caller does.
core::Result<std::string> read_trusted_file(const std::string& path)
{
    constexpr std::size_t max_table_bytes = 1 << 20;
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (descriptor < 0)
        return core::fail(linux_os::last_os_error("open"));
    struct stat status { };
    std::string text;
    core::Result<std::string> result = core::fail(core::ErrorCode::Io, "cannot be read");
    if (::fstat(descriptor, &status) != 0) {
        result = core::fail(linux_os::last_os_error("stat"));
    } else if (::geteuid() == 0 && (status.st_uid != 0 || (status.st_mode & S_IWOTH) != 0)) {
        result = core::fail(core::ErrorCode::AccessDenied, "not owned by root, or writable by others; ignored");
    } else if (!S_ISREG(status.st_mode)) {
        result = core::fail(core::ErrorCode::InvalidArgument, "not a file");
    } else {
        char buffer[65536];
        for (;;) {
            const ssize_t got = ::read(descriptor, buffer, sizeof buffer);
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0) {
                result = core::fail(linux_os::last_os_error("read"));
                break;
            }
            if (got == 0) {
                result = std::move(text);
                break;
            }
            text.append(buffer, static_cast<std::size_t>(got));
            if (text.size() > max_table_bytes) {
                result = core::fail(core::ErrorCode::InvalidArgument, "larger than 1 MiB");
                break;
            }
        }
    }
    ::close(descriptor);
    return result;
}

FileStamp stamp_of(const std::string& path)
{
    struct stat status { };
    FileStamp stamp;
    if (::stat(path.c_str(), &status) == 0) {
        stamp.exists = true;
        stamp.modified_ns = static_cast<std::int64_t>(status.st_mtim.tv_sec) * 1'000'000'000 + status.st_mtim.tv_nsec;
        stamp.size = static_cast<std::uint64_t>(status.st_size);
    }
    return stamp;
}

struct BuiltTable {
    DriveTable table;
    bool used_discovery { true };
};

// The table drives.json (when it exists) and discovery give. Discovery is taken from discovered when that holds
// one, else run (when the file wants it) and left there.
BuiltTable build_table(const std::string& path, const FileStamp& stamp, std::optional<DriveTable>& discovered,
    const DiscoverySources& sources)
{
    std::optional<DrivesConfig> config;
    std::optional<DriveRefusal> file_refusal;
    if (stamp.exists) {
        auto text = read_trusted_file(path);
        auto parsed = text ? parse_drives_json(*text) : core::Result<DrivesConfig>(core::fail(text.error()));
        if (parsed)
            config = std::move(*parsed);
        else
            file_refusal = DriveRefusal { path, parsed.error().message };
    }
    const bool wants_discovery = !config || config->auto_discovery;
    if (wants_discovery && !discovered)
        discovered = discover(sources);
    DriveTable found = wants_discovery ? *discovered : DriveTable {};
    DriveTable built = config ? merge_drives(*config, std::move(found)) : std::move(found);
    if (file_refusal)
        built.refusals.push_back(std::move(*file_refusal));
    return { std::move(built), wants_discovery };
}

// The refusals of a new table that were not handed over before for this version of the file; remembers them.
std::vector<DriveRefusal> refusals_to_report(
    Cache& state, const std::string& path, const FileStamp& stamp, const DriveTable& table)
{
    if (state.reported_path != path || state.reported_stamp != stamp) {
        state.reported_path = path;
        state.reported_stamp = stamp;
        state.reported.clear();
    }
    std::vector<DriveRefusal> fresh;
    for (const auto& refusal : table.refusals) {
        if (std::find(state.reported.begin(), state.reported.end(), refusal) != state.reported.end())
            continue;
        state.reported.push_back(refusal);
        fresh.push_back(refusal);
    }
    return fresh;
}

} // namespace

void set_discovery_sources(std::optional<DiscoverySources> sources)
{
    Cache& state = cache();
    std::lock_guard lock(state.mutex);
    state.sources = std::move(sources);
    ++state.generation;
    state.table.reset();
    state.discovered.reset();
}

std::string drives_json_path()
{
    if (const char* named = std::getenv("QUILLMAR_DRIVES"); named && *named)
        return named;
    return (app_data_dir() / "drives.json").string();
}

std::shared_ptr<const DriveTable> current_drive_table()
{
    Cache& state = cache();
    const std::string path = drives_json_path();
    const FileStamp stamp = stamp_of(path);
    const auto now = std::chrono::steady_clock::now();
    std::uint64_t generation = 0;
    DiscoverySources sources;
    std::optional<DriveTable> discovered;
    {
        std::lock_guard lock(state.mutex);
        const bool discovery_fresh = state.discovered && now - state.discovered_at < discovery_lifetime;
        if (state.table && state.path == path && state.stamp == stamp && (discovery_fresh || !state.used_discovery))
            return state.table;
        generation = state.generation;
        sources = state.sources.value_or(DiscoverySources {});
        if (discovery_fresh)
            discovered = state.discovered;
    }

    // Without the lock: lsblk and the devices may take their time, and no other caller waits for them. One that
    // finds the table up to date takes it at once; one that finds it stale meanwhile builds its own.
    const bool had_discovery = discovered.has_value();
    BuiltTable built = build_table(path, stamp, discovered, sources);
    auto table = std::make_shared<const DriveTable>(std::move(built.table));

    std::vector<DriveRefusal> fresh;
    DriveRefusalReporter reporter;
    {
        std::lock_guard lock(state.mutex);
        // A reload or new sources since the build began: the caller gets what it asked for, the cache keeps nothing.
        if (state.generation != generation)
            return table;
        if (discovered && !had_discovery) {
            state.discovered = std::move(discovered);
            state.discovered_at = now;
        }
        state.path = path;
        state.stamp = stamp;
        state.table = table;
        state.used_discovery = built.used_discovery; // without discovery the answer holds until the file changes
        fresh = refusals_to_report(state, path, stamp, *table);
        reporter = state.reporter;
    }
    if (reporter && !fresh.empty())
        reporter(fresh);
    return table;
}

void set_drive_refusal_reporter(DriveRefusalReporter reporter)
{
    Cache& state = cache();
    std::lock_guard lock(state.mutex);
    state.reporter = std::move(reporter);
}

void reload_drive_table()
{
    Cache& state = cache();
    std::lock_guard lock(state.mutex);
    ++state.generation;
    state.table.reset();
    state.discovered.reset();
    state.reported.clear();
}

} // namespace quillmar::platform

// The app.log sink: choosing its folder, the size rule, and the line format.
#include "foundation/log_file.h"

#include <array>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <memory>
#include <mutex>

#include <fmt/chrono.h>

#include "platform/app_folders.h"
#include "platform/append_file.h"
#include "platform/file_system.h"

namespace quillmar::foundation {

namespace fs = std::filesystem;

// Finds the first folder that proves writable, opens app.log there and feeds it from the logging
// facade. The folder comes first, then the size check, then opening, since an oversized file has
// to be deleted before the new one is opened for appending. The installed callback shares
// ownership of the open file, so the file lives as long as the sink does. Failures on the way end
// the setup quietly and leave logging as it was.
static bool is_writable_folder(const fs::path& folder)
{
    if (!platform::create_folders(folder))
        return false;
    const fs::path probe = folder / ".write_test";
    {
        std::ofstream out(probe, std::ios::binary | std::ios::trunc);
        if (!out.is_open())
            return false;
        out << "ok";
        // The stream buffers the two bytes, so a full disk may show only when closing flushes
        // them; the state is tested after that.
        out.close();
        if (out.fail())
            return false;
    }
    // A probe file that cannot be removed does not count against the folder, since writing has
    // already worked.
    std::error_code ignored;
    fs::remove(probe, ignored);
    return true;
}

fs::path choose_log_folder()
{
    const std::array<fs::path, 4> candidates {
        platform::app_data_dir() / "log",
        platform::exe_dir() / "log",
        platform::temp_product_dir() / "log",
        platform::system_temp_dir(),
    };
    for (const fs::path& folder : candidates)
        if (is_writable_folder(folder))
            return folder;
    return candidates.back();
}

std::string format_log_line(LogLevel level, std::string_view target, std::string_view message)
{
    // fmt::localtime returns a tm of its own, so threads logging at once do not share the static
    // buffer of std::localtime.
    const std::tm local_time = fmt::localtime(std::time(nullptr));
    return fmt::format("[{:%Y-%m-%d %H:%M:%S}][{:>5}][{}] {}", local_time, log_level_name(level), target, message);
}

namespace {

struct LogFileState {
    explicit LogFileState(platform::AppendFile opened)
        : file(std::move(opened))
    {
    }
    std::mutex mutex;
    platform::AppendFile file;
};

} // namespace

void init_logging()
{
    const fs::path path = choose_log_folder() / "app.log";
    std::error_code error;
    // For a missing file file_size sets the error and returns the largest uintmax_t, which would
    // pass as oversized without the error test. A file of 10485760 bytes stays, one of 10485761 is
    // deleted.
    if (const std::uintmax_t size = fs::file_size(path, error); !error && size > log_file_size_limit_bytes)
        fs::remove(path, error);
    auto file = platform::AppendFile::open(path);
    if (!file)
        return;
    // std::function needs a copyable callable and a mutex cannot be copied, so the lambda holds
    // the mutex and file through a shared pointer.
    auto state = std::make_shared<LogFileState>(std::move(*file));
    const bool installed = install_log_sink(
        [state](LogLevel level, std::string_view target, std::string_view message) {
            std::string line = format_log_line(level, target, message);
            line.push_back('\n');
            // The line already ends in its line feed and goes out in one call under the lock, so
            // lines from different threads do not mix. Formatting stays outside to keep the lock
            // short.
            std::lock_guard lock(state->mutex);
            const auto written
                = state->file.write_all(core::Bytes(reinterpret_cast<const std::uint8_t*>(line.data()), line.size()));
            // Whoever logged cannot act on this; later lines are still tried.
            if (!written)
                std::fprintf(stderr, "app.log: %s\n", written.error().message.c_str());
        },
        LogLevel::Info);
    // When another sink was there first, this line is skipped, as it would land in that sink and
    // name a file that is not in use.
    if (installed)
        log_info("vesko_lib::logging", "Logger initialized, log file: {}", path.string());
}

} // namespace quillmar::foundation

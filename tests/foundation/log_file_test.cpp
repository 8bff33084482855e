/*
 * Checks which folder the log goes to, how its lines look and when an existing file is thrown
 * away. The fixture directs the data, program and temporary folders into one test folder, so a
 * test can spoil the candidates one by one. The sink and the program folder override outlive a
 * test object, so the fixture resets them at both ends.
 */
#include "foundation/log_file.h"

#include <filesystem>
#include <fstream>
#include <regex>

#include <gtest/gtest.h>

#include "platform/app_folders.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

namespace quillmar::foundation {
namespace {

namespace fs = std::filesystem;

// The application-data, program and temporary folders all below one test folder; no log sink before or after.
class LogFile : public ::testing::Test {
protected:
    LogFile()
    {
        set_log_sink(nullptr, LogLevel::Trace);
        env.set("XDG_DATA_HOME", temp.path() + "/data").set("TMPDIR", temp.path() + "/tmp");
        platform::set_exe_dir_override(fs::path(temp.path()) / "program");
    }
    ~LogFile() override
    {
        // The destructor body runs before the members are destroyed, so the sink is detached while
        // the folder with its log file still exists.
        set_log_sink(nullptr, LogLevel::Trace);
        platform::set_exe_dir_override(std::nullopt);
    }

    fs::path app_data_log() const { return fs::path(temp.path()) / "data/Quillmaren/log"; }

    // A message with a line break comes back as several elements, and a file that cannot be opened
    // gives none.
    std::vector<std::string> log_lines(const fs::path& path) const
    {
        std::ifstream in(path);
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }

    testing::TempDir temp;
    testing::ScopedEnv env;
};

TEST_F(LogFile, WritesInfoAndAboveInTheLineFormat)
{
    init_logging();
    const fs::path path = app_data_log() / "app.log";
    // Debug is below the Info threshold. That leaves four lines: the start message, two from the
    // warning and one from the error.
    log_debug("vesko_lib::system", "never written");
    log_warn("vesko_lib::service::scanner", "two\nlines");
    log_error("vesko_lib::system", "bad {}", 7);

    const auto lines = log_lines(path);
    ASSERT_EQ(lines.size(), 4U);
    const std::string stamp = R"(\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\])";
    EXPECT_TRUE(std::regex_match(lines[0],
        std::regex(stamp + R"(\[ INFO\]\[vesko_lib::logging\] Logger initialized, log file: )" + path.string())))
        << lines[0];
    EXPECT_TRUE(std::regex_match(lines[1], std::regex(stamp + R"(\[ WARN\]\[vesko_lib::service::scanner\] two)")))
        << lines[1];
    EXPECT_EQ(lines[2], "lines");
    EXPECT_TRUE(std::regex_match(lines[3], std::regex(stamp + R"(\[ERROR\]\[vesko_lib::system\] bad 7)"))) << lines[3];
}

TEST_F(LogFile, SkipsFoldersThatCannotBeCreatedOrWritten)
{
    EXPECT_EQ(choose_log_folder(), app_data_log());
    EXPECT_FALSE(fs::exists(app_data_log() / ".write_test"));

    // A probe file that cannot be written (here a folder of that name) fails the candidate.
    fs::create_directories(app_data_log() / ".write_test");
    // The next candidate is the log folder beside the program.
    EXPECT_EQ(choose_log_folder(), fs::path(temp.path()) / "program/log");

    // An application-data folder below a file cannot be created.
    temp.write_text("file", "");
    // Now the data and program paths both lead through a regular file, which leaves the temporary
    // folder as the third candidate.
    env.set("XDG_DATA_HOME", temp.path() + "/file");
    platform::set_exe_dir_override(fs::path(temp.path()) / "file");
    EXPECT_EQ(choose_log_folder(), fs::path(temp.path()) / "tmp/Quillmaren/log");
    env.set("TMPDIR", temp.path() + "/file");
    // When no candidate works, the temporary folder's own path is returned, even though it names a
    // file here.
    EXPECT_EQ(choose_log_folder(), fs::path(temp.path()) / "file");
}

TEST_F(LogFile, DeletesOnlyAFileLargerThanTheLimit)
{
    struct Row {
        const char* name;
        std::uintmax_t size;
        bool kept;
    };
    const Row rows[] = {
        { "at the limit", log_file_size_limit_bytes, true },
        { "one byte over", log_file_size_limit_bytes + 1, false },
    };
    const fs::path path = app_data_log() / "app.log";
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Each row starts without the sink that the row before it installed.
        set_log_sink(nullptr, LogLevel::Trace);
        fs::create_directories(app_data_log());
        std::ofstream(path).close();
        fs::resize_file(path, row.size); // sparse
        init_logging();
        const std::uintmax_t size = fs::file_size(path);
        // init_logging writes its start message in both cases, so a kept file ends up larger than
        // it was and a replaced one far smaller.
        EXPECT_EQ(size > row.size, row.kept);
        // Apart from the old content there may be only that short message. If a kept file had
        // shrunk, the unsigned difference would wrap to a huge number and fail as well.
        EXPECT_LT(size - (row.kept ? row.size : 0), 1000U);
    }
}

} // namespace
} // namespace quillmar::foundation

/*
 * Checks the shared log sink: which lines reach it at a given level, and who keeps it on a second
 * install. The sinks capture test locals by reference, so each test clears the sink before those
 * locals go away.
 */
#include "foundation/log.h"

#include <vector>

#include <gtest/gtest.h>

namespace quillmar::foundation {
namespace {

TEST(Log, SinkReceivesLinesUpToItsLevel)
{
    std::vector<std::string> lines;
    set_log_sink([&](LogLevel, std::string_view target,
                     std::string_view message) { lines.push_back(std::string(target) + " " + std::string(message)); },
        LogLevel::Info);
    log_info("vesko_lib::system", "{} of {}", 1, 2);
    log_debug("vesko_lib::system", "hidden {}", 3);
    log_error("x", "bad");
    // A null sink switches logging off whatever level comes with it: the next error is dropped and
    // log_enabled is false even for Error.
    set_log_sink(nullptr, LogLevel::Trace);
    log_error("x", "after");
    EXPECT_EQ(lines, (std::vector<std::string> { "vesko_lib::system 1 of 2", "x bad" }));
    EXPECT_FALSE(log_enabled(LogLevel::Error));
}

TEST(Log, InstallKeepsTheSinkThatIsThere)
{
    int first = 0;
    int second = 0;
    set_log_sink(nullptr, LogLevel::Trace);
    EXPECT_TRUE(install_log_sink([&](LogLevel, std::string_view, std::string_view) { ++first; }, LogLevel::Info));
    // The refused install must not change the level either: with Trace in force, the debug line
    // below would raise first to 2.
    EXPECT_FALSE(install_log_sink([&](LogLevel, std::string_view, std::string_view) { ++second; }, LogLevel::Trace));
    log_info("x", "one");
    log_debug("x", "filtered by the first sink's level");
    set_log_sink(nullptr, LogLevel::Trace);
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 0);
}

} // namespace
} // namespace quillmar::foundation

/*
 * Turns a program's arguments into a debug flag and a folder, and decides whether a path names a
 * whole volume. Both are pure functions of text, so tables of inputs and expected results cover
 * them without touching a disk.
 */
#include "probe/command_line.h"

#include <gtest/gtest.h>

namespace quillmar::probe {
namespace {

TEST(ProbeCommandLine, PicksTheDebugSwitchAndTheLastPlainArgument)
{
    struct Row {
        const char* name;
        std::vector<std::string> arguments;
        bool debug;
        std::string folder;
    };
    // Without a plain argument the folder falls back to E:\2. Anything starting with a dash here
    // is skipped as an option, even when unknown, while an empty argument does replace the
    // default.
    const Row rows[] = {
        { "no arguments", { "tarnwick" }, false, "E:\\2" },
        { "no program name either", {}, false, "E:\\2" },
        { "--debug alone", { "tarnwick", "--debug" }, true, "E:\\2" },
        { "two folders: the last wins", { "tarnwick", "E:\\a", "E:\\b" }, false, "E:\\b" },
        { "an empty argument is a folder", { "tarnwick", "" }, false, "" },
        { "options after the folder are ignored", { "tarnwick", "E:\\Data", "--verbose" }, false, "E:\\Data" },
        { "debug anywhere", { "tarnwick", "E:\\Data", "--debug" }, true, "E:\\Data" },
        { "debug matches whole and case-sensitive", { "tarnwick", "--DEBUG", "--debug=1", "-d" }, false, "E:\\2" },
        { "the program name is never the folder", { "E:\\prog" }, false, "E:\\2" },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const ProbeArguments parsed = parse_probe_arguments(row.arguments);
        EXPECT_EQ(parsed.debug, row.debug);
        EXPECT_EQ(parsed.folder, row.folder);
    }
}

TEST(ProbeCommandLine, TellsAVolumeRootFromAFolder)
{
    struct Row {
        const char* path;
        bool root;
    };
    const Row rows[] = {
        { "E:", true },
        { "e:\\", true },
        { "E:/", true },
        { "E:\\\\//", true },
        { " \\\\?\\E:\\ ", true },
        { "E:\\2", false },
        { "E:\\Data\\", false },
        { "", false },
        { "E", false },
        { "EE:", false },
        { "/mnt/e", false },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.path);
        EXPECT_EQ(is_volume_root_path(row.path), row.root);
    }
}

} // namespace
} // namespace quillmar::probe

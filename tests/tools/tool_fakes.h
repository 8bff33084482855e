// Shell-script stand-ins for the outside tools, and a look at which processes of a group still run.
#pragma once

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>

#include "foundation/app_error.h"
#include "support/temp_dir.h"
#include "support/tool_scripts.h"

namespace quillmar::tools::testing_support {

/// An AppResult that holds a value; the error's display text otherwise.
MATCHER(AppOk, "holds a value")
{
    if (arg)
        return true;
    *result_listener << "whose error is \"" << foundation::fmt_app_error(arg.error()) << "\"";
    return false;
}

/// An AppResult whose error's display text is text.
MATCHER_P(AppErrorIs, text, "is an error with the given display text")
{
    if (arg) {
        *result_listener << "which holds a value";
        return false;
    }
    *result_listener << "whose error is \"" << foundation::fmt_app_error(arg.error()) << "\"";
    return foundation::fmt_app_error(arg.error()) == std::string(text);
}

using quillmar::testing::write_script;

/// The ids of processes in group that have not ended (zombies count as ended), read from /proc.
inline std::vector<int> live_group_members(int group)
{
    std::vector<int> members;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
        const std::string name = entry.path().filename().string();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        if (!std::getline(stat, line))
            continue;
        // pid (comm) state ppid pgrp ...; comm may hold blanks, so read after the last ')'.
        const auto close = line.rfind(')');
        if (close == std::string::npos)
            continue;
        std::istringstream rest(line.substr(close + 1));
        char state = 0;
        int parent = 0;
        int process_group = 0;
        rest >> state >> parent >> process_group;
        if (process_group == group && state != 'Z' && state != 'X')
            members.push_back(std::stoi(name));
    }
    return members;
}

/// True once no process of group runs, waiting up to two seconds for killed ones to go.
inline bool group_is_gone(int group)
{
    for (int i = 0; i < 200; ++i) {
        if (live_group_members(group).empty())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

/// Waits up to five seconds for a file a script writes and returns its trimmed content as a number (0: none).
inline int wait_for_number_in(const std::string& path)
{
    for (int i = 0; i < 500; ++i) {
        std::ifstream file(path);
        int value = 0;
        if (file >> value && value > 0)
            return value;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return 0;
}

} // namespace quillmar::tools::testing_support

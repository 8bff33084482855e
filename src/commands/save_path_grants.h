// The paths the save dialog handed out in this run: the scan file is written only to one of them, so a page can
// never make the program overwrite a path the user did not pick.
#pragma once

#include <mutex>
#include <set>
#include <string>

namespace quillmar::commands {

class SavePathGrants {
public:
    /// Remembers a path the user chose in a save dialog.
    void grant(const std::string& path);
    /// True when a save dialog of this run returned exactly this text.
    [[nodiscard]] bool is_granted(const std::string& path) const;

private:
    mutable std::mutex m_mutex;
    std::set<std::string> m_paths;
};

} // namespace quillmar::commands

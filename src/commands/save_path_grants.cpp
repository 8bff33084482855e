// The save dialog's paths of this run.
#include "commands/save_path_grants.h"

namespace quillmar::commands {

void SavePathGrants::grant(const std::string& path)
{
    const std::lock_guard lock(m_mutex);
    m_paths.insert(path);
}

bool SavePathGrants::is_granted(const std::string& path) const
{
    const std::lock_guard lock(m_mutex);
    return m_paths.contains(path);
}

} // namespace quillmar::commands

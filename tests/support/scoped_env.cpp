// Environment variables for one test.
#include "support/scoped_env.h"

#include <cstdlib>

namespace quillmar::testing {

// Changes variables of the whole process and later puts them back: set saves the old value, or
// none, before put writes the new one, and the destructor replays what was saved.
static void put(const std::string& name, const std::optional<std::string>& value)
{
    if (value)
        ::setenv(name.c_str(), value->c_str(), 1);
    else
        ::unsetenv(name.c_str());
}

ScopedEnv& ScopedEnv::set(const std::string& name, std::optional<std::string> value)
{
    const char* old = std::getenv(name.c_str());
    m_saved.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
    put(name, value);
    return *this;
}

ScopedEnv::~ScopedEnv()
{
    // Newest first matters when a name is set twice: from 1, setting 2 and then 3 saves 1 and 2,
    // and going backwards writes 2, then 1.
    for (auto saved = m_saved.rbegin(); saved != m_saved.rend(); ++saved)
        put(saved->first, saved->second);
}

} // namespace quillmar::testing

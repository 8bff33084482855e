// Environment variables set (or unset) for one test and restored when it ends.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quillmar::testing {

class ScopedEnv {
public:
    ScopedEnv() = default;
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

    /// Sets name to value (none: unsets it) until this object ends.
    ScopedEnv& set(const std::string& name, std::optional<std::string> value);

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> m_saved;
};

} // namespace quillmar::testing

// A mount made for one test at a new temporary folder: a tmpfs of a given size (a destination that fills up), or a
// bind mount of a folder (another path that shows the same files). Needs root; a test skips with the reason when
// the mount cannot be made. The mount goes when the object goes, also when the test fails.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "core/result.h"

namespace quillmar::testing {

class ScratchMount {
public:
    /// A tmpfs of size ("8k", "1m") at a new folder; why not when it cannot be mounted.
    [[nodiscard]] static core::Expected<std::unique_ptr<ScratchMount>, std::string> tmpfs(std::string_view size);

    /// folder shown again at a new folder; why not when it cannot be mounted.
    [[nodiscard]] static core::Expected<std::unique_ptr<ScratchMount>, std::string> bind(const std::string& folder);

    /// Gives the tmpfs another size; why not when that fails.
    [[nodiscard]] core::Expected<void, std::string> resize(std::string_view size) const;

    ~ScratchMount();
    ScratchMount(const ScratchMount&) = delete;
    ScratchMount& operator=(const ScratchMount&) = delete;

    const std::string& path() const { return m_path; }

private:
    explicit ScratchMount(std::string path)
        : m_path(std::move(path))
    {
    }

    [[nodiscard]] static core::Expected<std::unique_ptr<ScratchMount>, std::string> mounted(
        const std::string& options_and_source);

    std::string m_path;
    bool m_mounted { false };
};

} // namespace quillmar::testing

// A temporary folder for one test, removed with everything in it when the test ends.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quillmar::testing {

class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return m_path; }
    /// Writes bytes to path()/relative (creating folders) and returns the full path.
    std::string write_file(std::string_view relative, const std::vector<std::uint8_t>& bytes) const;
    std::string write_text(std::string_view relative, std::string_view text) const;
    std::vector<std::uint8_t> read_file(std::string_view relative) const;

private:
    std::string m_path;
};

} // namespace quillmar::testing

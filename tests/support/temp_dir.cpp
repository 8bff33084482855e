// A temporary folder for one test.
#include "support/temp_dir.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace quillmar::testing {

TempDir::TempDir()
{
    // An unset TMPDIR and an empty one both fall back to /tmp; without the empty check the folder
    // would be made directly under the root.
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/quillmar-test-XXXXXX";
    // mkdtemp replaces the six X characters in place and creates the folder, so pattern holds the
    // real path only after this call succeeds.
    if (::mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("mkdtemp failed for " + pattern);
    m_path = pattern;
}

TempDir::~TempDir()
{
    // The error_code overload reports a failed removal here instead of throwing, since an
    // exception leaving a destructor would end the whole test program.
    std::error_code ignored;
    std::filesystem::remove_all(m_path, ignored);
}

std::string TempDir::write_file(std::string_view relative, const std::vector<std::uint8_t>& bytes) const
{
    // An absolute relative would replace m_path in this join, so callers must pass a path without
    // a leading slash.
    const std::filesystem::path full = std::filesystem::path(m_path) / relative;
    std::filesystem::create_directories(full.parent_path());
    std::ofstream out(full, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return full.string();
}

std::string TempDir::write_text(std::string_view relative, std::string_view text) const
{
    return write_file(relative, std::vector<std::uint8_t>(text.begin(), text.end()));
}

std::vector<std::uint8_t> TempDir::read_file(std::string_view relative) const
{
    std::ifstream in(std::filesystem::path(m_path) / relative, std::ios::binary);
    // A file that cannot be opened gives an empty vector, the same result as an empty file.
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

} // namespace quillmar::testing

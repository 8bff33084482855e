/*
 * Reads written files back for checks: file_sha256 hashes the unchanged bytes that read_text
 * returns, while read_lines goes through the file on its own.
 */
#include "support/text_files.h"

#include <fstream>
#include <sstream>

#include "core/sha256.h"

namespace quillmar::testing {

std::string read_text(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    std::stringstream content;
    content << file.rdbuf();
    return content.str();
}

std::vector<std::string> read_lines(const std::string& path)
{
    std::vector<std::string> lines;
    std::ifstream file(path);
    // A last line without a line feed is still returned, and a final line feed adds no empty line.
    for (std::string line; std::getline(file, line);)
        lines.push_back(line);
    return lines;
}

std::string file_sha256(const std::string& path)
{
    const std::string content = read_text(path);
    return core::sha256_hex(core::Bytes(reinterpret_cast<const std::uint8_t*>(content.data()), content.size()));
}

} // namespace quillmar::testing

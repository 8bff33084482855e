// Loading and saving config.json.
#include "foundation/tool_config_file.h"

#include <mutex>
#include <string>

#include "core/utf16.h"
#include "foundation/tool_location.h"
#include "platform/app_folders.h"
#include "platform/file_handle.h"
#include "platform/file_system.h"
#include "platform/output_file.h"

namespace quillmar::foundation {

// Reads and replaces the one configuration file in the program folder. Loading turns any failure
// into the defaults, while saving reports its failure to the caller. The effective configuration
// is the loaded one passed through the tool lookup, and it is not written back.
static constexpr const char* config_file_name = "config.json";

static core::Result<std::string> read_text_file(const std::string& path)
{
    platform::FileHandle file = TRY(platform::FileHandle::open_read_only(path));
    const std::vector<std::uint8_t> bytes = TRY(file.read_vector_at(0, file.size_bytes()));
    return std::string(bytes.begin(), bytes.end());
}

ToolConfig load_tool_config()
{
    const auto text = read_text_file(platform::exe_dir() / config_file_name);
    if (!text || !core::is_valid_utf8(*text))
        return default_tool_config();
    auto config = deserialize_tool_config(*text);
    if (!config)
        return default_tool_config();
    return std::move(*config);
}

core::Result<void> save_tool_config(const ToolConfig& config)
{
    // One mutex for all calls in the process, held from creating the folder to replacing the file,
    // so two saves cannot interleave.
    static std::mutex save_mutex;
    std::lock_guard lock(save_mutex);
    const std::filesystem::path folder = platform::exe_dir();
    // An empty folder path leaves just the bare file name, with nothing to create.
    if (!folder.empty())
        TRY_VOID(platform::create_folders(folder));
    const std::string text = serialize_tool_config_pretty(config);
    return platform::replace_file_contents(folder / config_file_name, text);
}

ToolConfig effective_tool_config()
{
    return build_tool_table(load_tool_config());
}

} // namespace quillmar::foundation

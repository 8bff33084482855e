// The "MSG|" progress text.
#include "index/scan_progress.h"

namespace quillmar::index {

std::string format_msg(std::string_view key, std::span<const std::string> parameters)
{
    std::string text = "MSG|";
    text.append(key);
    // An empty parameter still adds its '|', so later ones keep their position: k with "" and "5"
    // gives MSG|k||5.
    for (const std::string& parameter : parameters) {
        text.push_back('|');
        text.append(parameter);
    }
    return text;
}

} // namespace quillmar::index

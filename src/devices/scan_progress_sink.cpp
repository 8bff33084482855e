// The "MSG|" progress text form.
#include "devices/scan_progress_sink.h"

namespace quillmar::devices {

// An empty parameter still adds its '|': key "k" with one empty parameter gives MSG|k| as the
// text.
std::string format_msg(std::string_view key, const std::vector<std::string>& parameters)
{
    std::string text = "MSG|";
    text += key;
    for (const auto& parameter : parameters) {
        text += '|';
        text += parameter;
    }
    return text;
}

} // namespace quillmar::devices

// The "MSG|" progress text form.
#include "devices/scan_progress.h"

namespace quillmar::devices {

// Puts a '|' before each parameter without escaping, so {"a|b"} and {"a", "b"} give the same text.
std::string format_msg(std::string_view key, const std::vector<std::string>& parameters)
{
    std::string text = "MSG|";
    text += key;
    for (const std::string& parameter : parameters) {
        text += '|';
        text += parameter;
    }
    return text;
}

} // namespace quillmar::devices

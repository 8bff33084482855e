// The check of a task id's text.
#include "core/task_id.h"

#include <algorithm>

namespace quillmar::core {

namespace {

bool is_id_char(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
}

} // namespace

std::optional<TaskId> TaskId::parse(std::string_view text)
{
    if (text.empty() || text.size() > max_length_bytes || !std::all_of(text.begin(), text.end(), is_id_char))
        return std::nullopt;
    return TaskId(std::string(text));
}

} // namespace quillmar::core

/*
 * Makes a dialog answered by the page look like a blocking call. The asking thread registers an
 * id, emits the event and sleeps; answer fills that entry from another thread and wakes it, and
 * close wakes every sleeper. One mutex guards the entries, the id counter and the closed flag, and
 * only the asking thread removes its entry.
 */
#include "app/bridge/bridge_dialogs.h"

namespace quillmar::app {

namespace {

std::string_view kind_name(commands::DialogKind kind)
{
    switch (kind) {
    case commands::DialogKind::ChooseFolder:
        return "folder";
    case commands::DialogKind::OpenFile:
        return "open";
    case commands::DialogKind::SaveFile:
        return "save";
    }
    return "folder";
}

} // namespace

std::optional<std::string> BridgeDialogs::show_dialog(const commands::DialogRequest& request)
{
    std::uint64_t id = 0;
    {
        std::lock_guard lock(m_mutex);
        if (m_closed || m_hub.open_streams() == 0)
            return std::nullopt;
        // The entry must exist before the event goes out, or a quick answer would find no id. The
        // lock is dropped before emitting, so that answer can be recorded meanwhile.
        id = m_next_id++;
        m_waiting.emplace(id, Waiting {});
    }
    core::Json filters = core::Json::array();
    for (const auto& filter : request.filters)
        filters.push_back({ { "name", filter.name }, { "extensions", filter.extensions } });
    m_hub.emit_event(dialog_request_event,
        core::Json { { "id", id }, { "kind", kind_name(request.kind) }, { "title", request.title },
            { "defaultName", core::json_or_null(request.default_name) }, { "filters", filters } });

    std::unique_lock lock(m_mutex);
    m_answered.wait(lock, [&] { return m_closed || m_waiting.at(id).answered; });
    // An answer recorded before the close still counts, even if this thread wakes after it.
    auto path = m_waiting.at(id).answered ? m_waiting.at(id).path : std::nullopt;
    m_waiting.erase(id);
    return path;
}

bool BridgeDialogs::answer(std::uint64_t id, std::optional<std::string> path)
{
    {
        std::lock_guard lock(m_mutex);
        auto found = m_waiting.find(id);
        // The first answer wins; a second one arriving before the waiter wakes is turned away.
        if (found == m_waiting.end() || found->second.answered)
            return false;
        found->second.answered = true;
        found->second.path = std::move(path);
    }
    m_answered.notify_all();
    return true;
}

void BridgeDialogs::close()
{
    {
        std::lock_guard lock(m_mutex);
        m_closed = true;
    }
    m_answered.notify_all();
}

} // namespace quillmar::app

// File and folder dialogs in the browser: the request goes to the page as a "plugin:dialog|request" event, the
// page's dialog plug-in shows an in-page box and answers with "plugin:dialog|answer", and the pool thread that asked
// waits for that answer. Without a page listening, or once the bridge ends, the dialog reads as cancelled.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "app/bridge/event_hub.h"
#include "commands/dialog_provider.h"

namespace quillmar::app {

inline constexpr std::string_view dialog_request_event = "plugin:dialog|request";

class BridgeDialogs final : public commands::DialogProvider {
public:
    explicit BridgeDialogs(EventHub& hub)
        : m_hub(hub)
    {
    }

    [[nodiscard]] std::optional<std::string> show_dialog(const commands::DialogRequest& request) override;

    /// The page's answer to dialog id: a path, or none for cancelled. False for an id no dialog waits under.
    bool answer(std::uint64_t id, std::optional<std::string> path);

    /// Every waiting dialog reads as cancelled, and so does every later one.
    void close();

private:
    struct Waiting {
        bool answered { false };
        std::optional<std::string> path;
    };

    EventHub& m_hub;
    std::mutex m_mutex;
    std::condition_variable m_answered;
    std::map<std::uint64_t, Waiting> m_waiting;
    std::uint64_t m_next_id { 1 };
    bool m_closed { false };
};

} // namespace quillmar::app

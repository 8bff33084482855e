// An event sink for tests that keeps every page event in the order it was sent, from any thread.
#pragma once

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "scan/event_sink.h"

namespace quillmar::testing {

struct RecordedEvent {
    std::string name;
    core::Json payload;
};

class RecordingEvents final : public scan::EventSink {
public:
    void emit_event(std::string_view name, const core::Json& payload) override;

    /// Every event so far.
    std::vector<RecordedEvent> events() const;
    /// The events with that name.
    std::vector<RecordedEvent> named(std::string_view name) const;
    /// The value at key of each event with that name, in order.
    std::vector<core::Json> values(std::string_view name, std::string_view key) const;
    /// The messages of "scan-progress" events, in order.
    std::vector<std::string> progress_texts() const;
    /// The fractions of "scan-progress" events, in order.
    std::vector<double> progress_fractions() const;
    /// The statuses of "task-status" events, in order.
    std::vector<std::string> statuses() const;
    void clear();

private:
    mutable std::mutex m_mutex;
    std::vector<RecordedEvent> m_events;
};

} // namespace quillmar::testing

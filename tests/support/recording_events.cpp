// The recording event sink.
#include "support/recording_events.h"

namespace quillmar::testing {

// Stores a copy of each event in arrival order under a mutex, so that events may come from several
// threads. The readers build on one another: events() copies the list under the lock, named()
// filters that copy, values() picks one payload field, and the progress and status readers convert
// those fields.
void RecordingEvents::emit_event(std::string_view name, const core::Json& payload)
{
    std::lock_guard lock(m_mutex);
    m_events.push_back({ std::string(name), payload });
}

std::vector<RecordedEvent> RecordingEvents::events() const
{
    std::lock_guard lock(m_mutex);
    return m_events;
}

std::vector<RecordedEvent> RecordingEvents::named(std::string_view name) const
{
    std::vector<RecordedEvent> found;
    // events() returns a copy, so moving out of it leaves the recorded list intact.
    for (RecordedEvent& event : events()) {
        if (event.name == name)
            found.push_back(std::move(event));
    }
    return found;
}

// Gives one value per matching event, in order; each such payload must hold the key.
std::vector<core::Json> RecordingEvents::values(std::string_view name, std::string_view key) const
{
    std::vector<core::Json> values;
    for (const RecordedEvent& event : named(name))
        values.push_back(event.payload.at(key));
    return values;
}

std::vector<std::string> RecordingEvents::progress_texts() const
{
    std::vector<std::string> texts;
    for (const core::Json& value : values("scan-progress", "message"))
        texts.push_back(value.get<std::string>());
    return texts;
}

std::vector<double> RecordingEvents::progress_fractions() const
{
    std::vector<double> fractions;
    for (const core::Json& value : values("scan-progress", "progress"))
        fractions.push_back(value.get<double>());
    return fractions;
}

std::vector<std::string> RecordingEvents::statuses() const
{
    std::vector<std::string> statuses;
    for (const core::Json& value : values("task-status", "status"))
        statuses.push_back(value.get<std::string>());
    return statuses;
}

void RecordingEvents::clear()
{
    std::lock_guard lock(m_mutex);
    m_events.clear();
}

} // namespace quillmar::testing

// An event sink for benchmarks that drops every page event: what a run emits is not what they measure.
#pragma once

#include "scan/event_sink.h"

namespace quillmar::bench {

class NullEvents final : public scan::EventSink {
public:
    void emit_event(std::string_view, const core::Json&) override { }
};

} // namespace quillmar::bench

// What every scan step works with: where its events go, the tasks and their indexes, the per-task control, the
// clock, and the routes to the pipelines and engines.
#pragma once

#include "scan/event_sink.h"
#include "scan/scan_clock.h"
#include "scan/scan_control.h"
#include "scan/scan_routes.h"
#include "scan/store_access.h"

namespace quillmar::scan {

/// Owned by whoever runs scans (the task manager) and shared by all of them; a scan thread borrows it for its whole
/// run. Workers that a step may abandon never see it.
struct ScanContext {
    EventSink& events;
    TaskStoreLock& store;
    ScanControl& control;
    const ScanClock& clock;
    ScanRoutes routes;
};

} // namespace quillmar::scan

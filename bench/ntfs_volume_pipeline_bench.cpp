// The NTFS volume pipeline through run_scan, quick and deep, on the synthetic volume of 1,000,000 records, with a
// recording event sink: total time split into the engine, the index writes and the events, peak memory, and how
// many progress events the steps send and the page gets through the pacing (at most 5 a second is the goal). The
// engine's own scan is timed in the same run as the peer: the pipeline should add at most 30% to it.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>

#include <unistd.h>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "ntfs/deleted_scans.h"
#include "platform/drive_table.h"
#include "scan/scan_driver.h"
#include "scan/throttled_events.h"
#include "support/ntfs_synthetic_image.h"
#include "support/resident_memory.h"
#include "support/timing.h"

namespace {

using namespace quillmar;
using Clock = std::chrono::steady_clock;

// QUILLMAR_NTFS_BENCH_RECORDS changes the size for a quick run.
const std::uint64_t bench_records = [] {
    const char* text = std::getenv("QUILLMAR_NTFS_BENCH_RECORDS");
    return text != nullptr ? std::strtoull(text, nullptr, 10) : 1'000'000ull;
}();

double seconds_between(Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration<double>(to - from).count();
}

// Counts events, the time spent handing them over (to the next sink included), and when the index write ended
// (the step's count text follows it at once).
class CountingEvents final : public scan::EventSink {
public:
    explicit CountingEvents(scan::EventSink* next = nullptr)
        : m_next(next)
    {
    }

    void emit_event(std::string_view name, const core::Json& payload) override
    {
        const Clock::time_point start = Clock::now();
        std::lock_guard lock(m_mutex);
        if (m_next)
            m_next->emit_event(name, payload);
        if (name == "scan-progress") {
            m_progress_times.push_back(start);
            const std::string message = payload.at("message").get<std::string>();
            if (message.starts_with("MSG|indexedDeletedItems"))
                indexed_at = start;
            m_last_text = message;
        }
        ++events;
        m_payload_bytes += payload.dump().size();
        sink_seconds += seconds_between(start, Clock::now());
    }

    // The most progress events in any one second of the run.
    std::size_t busiest_second() const
    {
        std::size_t most = 0;
        std::size_t first = 0;
        for (std::size_t last = 0; last < m_progress_times.size(); ++last) {
            while (m_progress_times[last] - m_progress_times[first] >= std::chrono::seconds(1))
                ++first;
            most = std::max(most, last - first + 1);
        }
        return most;
    }

    std::size_t progress_events() const { return m_progress_times.size(); }

    std::size_t events { 0 };
    double sink_seconds { 0 };
    std::optional<Clock::time_point> indexed_at;

private:
    scan::EventSink* m_next;
    std::mutex m_mutex;
    std::vector<Clock::time_point> m_progress_times;
    std::string m_last_text;
    std::size_t m_payload_bytes { 0 };
};

struct EngineTiming {
    std::mutex mutex;
    Clock::time_point started;
    Clock::time_point finished;
    std::size_t items { 0 };
};

struct PipelineRun {
    double total_seconds { 0 };
    double engine_seconds { 0 };
    double index_seconds { 0 };
    double event_seconds { 0 };
    std::size_t events { 0 };
    std::size_t progress_events { 0 };
    std::size_t busiest_second { 0 };
    std::size_t page_progress_events { 0 };
    std::size_t page_busiest_second { 0 };
    std::size_t items { 0 };
    double peak_mib { 0 };
    std::string summary;
};

PipelineRun run_pipeline(const std::string& mode)
{
    // The page gets the events through the pacing the window puts in front of it; the steps' own events are
    // counted before it.
    scan::SteadyScanClock clock;
    CountingEvents page;
    auto paced = std::make_unique<scan::ThrottledEvents>(page, clock);
    CountingEvents events(paced.get());
    scan::TaskStoreLock store;
    scan::ScanControl control;
    auto timing = std::make_shared<EngineTiming>();
    scan::ScanContext context { events, store, control, clock, scan::default_scan_routes() };
    // The engine as the default route runs it, timed from its start to the moment its result is handed over.
    context.routes.ntfs_volume_scan
        = [timing](ntfs::NtfsScanSender sender, std::string root, std::chrono::nanoseconds limit, bool deep) {
              const Clock::time_point started = Clock::now();
              ntfs::NtfsScanMessage message = ntfs::scan_volume_deleted(root, limit, deep, sender);
              {
                  std::lock_guard lock(timing->mutex);
                  timing->started = started;
                  timing->finished = Clock::now();
                  if (const auto* output = std::get_if<ntfs::FolderScanOutput>(&message))
                      timing->items = output->items.size();
              }
              (void)sender.send(std::move(message));
          };
    // Carving is another pipeline's; the deep plan's carving step is a no-op here.
    context.routes.deep_content_search = [](scan::ScanContext&, const std::string&,
                                             const scan::CarveRequest&) -> foundation::AppResult<void> { return {}; };

    std::string id;
    {
        auto guard = store.write();
        id = (*guard)->create_task("bench", mode, "volume", "E:\\")->id;
    }
    control.register_scan_control(id);

    bench::reset_peak_resident();
    const Clock::time_point start = Clock::now();
    const auto result = scan::run_scan(context, id);
    const Clock::time_point end = Clock::now();
    paced.reset(); // hands on what it still holds
    PipelineRun run;
    run.peak_mib = bench::peak_resident_mib();
    if (!result)
        fmt::print(stderr, "run_scan {}: {}\n", mode, foundation::fmt_app_error(result.error()));
    run.total_seconds = seconds_between(start, end);
    {
        std::lock_guard lock(timing->mutex);
        run.engine_seconds = seconds_between(timing->started, timing->finished);
        run.items = timing->items;
        if (events.indexed_at)
            run.index_seconds = seconds_between(timing->finished, *events.indexed_at);
    }
    run.event_seconds = events.sink_seconds;
    run.events = events.events;
    run.progress_events = events.progress_events();
    run.busiest_second = events.busiest_second();
    run.page_progress_events = page.progress_events();
    run.page_busiest_second = page.busiest_second();
    auto guard = store.read();
    run.summary = (*guard)->find_task(id)->message.value_or("");
    return run;
}

// The faster of two runs: the machine is shared, and the slower run says more about the neighbours.
PipelineRun best_pipeline_run(const std::string& mode)
{
    PipelineRun first = run_pipeline(mode);
    PipelineRun second = run_pipeline(mode);
    return first.total_seconds <= second.total_seconds ? first : second;
}

double engine_alone_seconds(bool thorough)
{
    return bench::best_seconds(2, [&] {
        auto [sender, receiver] = core::make_channel<ntfs::NtfsScanMessage>();
        receiver.close();
        (void)ntfs::scan_volume_deleted(
            "E:\\", thorough ? std::chrono::seconds(1800) : std::chrono::seconds(15), thorough, sender);
    });
}

void print_run(const char* name, const PipelineRun& run, double engine_alone)
{
    const double pipeline_share = (run.total_seconds - run.engine_seconds) / run.engine_seconds * 100.0;
    // The events are handed over on the scan thread while the engine runs on its worker: their time overlaps it.
    fmt::print("{}: total {:.3f} s: engine {:.3f} s, then index writes {:.3f} s; events {:.3f} s during the engine\n",
        name, run.total_seconds, run.engine_seconds, run.index_seconds, run.event_seconds);
    fmt::print("  engine alone {:.3f} s; the pipeline adds {:.1f}% to the engine inside it, {:.1f}% to the engine "
               "alone\n",
        engine_alone, pipeline_share, (run.total_seconds - engine_alone) / engine_alone * 100.0);
    fmt::print("  {} items, peak RSS {:.1f} MiB, {} events sent by the steps ({} scan-progress, {:.2f} a second, "
               "busiest second {})\n",
        run.items, run.peak_mib, run.events, run.progress_events,
        static_cast<double>(run.progress_events) / run.total_seconds, run.busiest_second);
    fmt::print("  the page gets {} scan-progress ({:.2f} a second, busiest second {})\n", run.page_progress_events,
        static_cast<double>(run.page_progress_events) / run.total_seconds, run.page_busiest_second);
    fmt::print("  {}\n", run.summary);
}

} // namespace

int main()
{
    const std::filesystem::path folder
        = std::filesystem::temp_directory_path() / fmt::format("quillmar-ntfs-pipeline-bench-{}", ::getpid());
    std::filesystem::create_directories(folder / "data");
    const std::string image_path = (folder / "volume.img").string();
    auto image = bench::build_synthetic_ntfs_image(image_path, bench_records);
    if (!image) {
        fmt::print(stderr, "synthetic image: {}\n", image.error().message);
        return 1;
    }
    const nlohmann::json drives
        = { { "auto", false }, { "drives", { { { "letter", "E" }, { "device", image_path }, { "fs", "NTFS" } } } } };
    std::ofstream((folder / "drives.json").string()) << drives.dump();
    ::setenv("QUILLMAR_DRIVES", (folder / "drives.json").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (folder / "data").c_str(), 1);
    platform::reload_drive_table();

    (void)run_pipeline("quick"); // warms the page cache
    const double quick_engine = engine_alone_seconds(false);
    const PipelineRun quick = best_pipeline_run("quick");
    const double deep_engine = engine_alone_seconds(true);
    const PipelineRun deep = best_pipeline_run("deep");

    fmt::print("\nNTFS volume pipeline through run_scan, $MFT of {} records ({} deleted files)\n", bench_records,
        image->deleted_count);
    print_run("quick", quick, quick_engine);
    print_run("deep ", deep, deep_engine);

    std::filesystem::remove_all(folder);
    return 0;
}

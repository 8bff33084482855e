// The window's figures under a display (bench/shell_bench.sh runs it under xvfb-run): from process start to the
// page's first paint, a get_platform round trip through the script message handler (the mean of a batch: the web
// view's clock is coarse), and an event from the sink to the page, timed here until the page's listener has
// acknowledged it with a call (so it holds one message back to this side as well). Without a display it reports
// that and measures nothing.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "app/app_context.h"
#include "app/window/window_shell.h"

namespace {

using namespace quillmar;

// Taken while the program loads, before main: the closest this process has to its start.
const double process_start_ms
    = std::chrono::duration<double, std::milli>(std::chrono::system_clock::now().time_since_epoch()).count();

// The same time base as performance.timeOrigin in the page, epoch milliseconds, so times from both
// sides can be subtracted.
double now_ms()
{
    return std::chrono::duration<double, std::milli>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// The script has this number written out as 200 and sets its final title at that count. If fewer
// were emitted, the run would go on until the tick limit.
constexpr int event_count = 200;

// The script reports through the document title, which tick polls: "listening" once its listener
// is registered, then "done" with the first paint and the round trip. The calls are awaited one
// after another, so a batch of 150 ms gives 0.15 ms a call.
const char* const measure_script = R"JS(
(async () => {
    const paint = performance.getEntriesByType('paint');
    const firstPaint = paint.length ? performance.timeOrigin + paint[0].startTime : 0;
    // The web view's clock is coarse (about a millisecond), so calls are timed as a batch.
    const started = performance.now();
    for (let i = 0; i < 1000; i++) await window.quillmarShell.invoke('get_platform');
    const trip = (performance.now() - started) / 1000;
    let seen = 0;
    await window.quillmarShell.listen('bench-event', (e) => {
        window.quillmarShell.invoke('bench_ack', { index: e.payload.index });
        if (++seen === 200) document.title = 'done ' + firstPaint + ' ' + trip;
    });
    document.title = 'listening';
})();
)JS";

// Shared by tick and the call handler. Step 0 waits for the page to load, 1 for the script to
// listen, and 2 emits events. An event's index is its position in emitted_at, while lags are kept
// in the order of the acknowledgements.
struct Run {
    app::Shell* shell { nullptr };
    int step { 0 };
    int emitted { 0 };
    int ticks { 0 };
    std::string result;
    std::vector<double> emitted_at;
    std::vector<double> lags;
};

// Null until a top-level window with the widget name "main" exists. The list belongs to the caller
// but the windows in it do not, so only the list is freed.
WebKitWebView* main_view()
{
    GList* toplevels = gtk_window_list_toplevels();
    WebKitWebView* view = nullptr;
    for (GList* item = toplevels; item != nullptr; item = item->next) {
        if (std::string_view(gtk_widget_get_name(GTK_WIDGET(item->data))) == "main")
            view = WEBKIT_WEB_VIEW(gtk_bin_get_child(GTK_BIN(item->data)));
    }
    g_list_free(toplevels);
    return view;
}

// Called by the timer about every 2 ms, it moves the run forward by at most one step a call.
// Returning G_SOURCE_REMOVE after asking for the exit keeps it from being called again.
gboolean tick(gpointer data)
{
    auto& run = *static_cast<Run*>(data);
    WebKitWebView* view = main_view();
    const char* title = view != nullptr ? webkit_web_view_get_title(view) : nullptr;
    // A string_view must not be made from a null pointer, so a missing view or title counts as
    // empty. The text belongs to the web view, which is why the result is copied out of it below.
    const std::string_view shown = title != nullptr ? title : "";
    // At 2 ms a tick this gives up after a minute or more. The result is then still empty, which
    // the benchmark reports as an error.
    if (++run.ticks > 30000) {
        run.shell->request_exit(1);
        return G_SOURCE_REMOVE;
    }
    // A missing view gives an empty title, so view cannot be null once the title has matched.
    if (run.step == 0 && shown == "Quillmar" && !webkit_web_view_is_loading(view)) {
        webkit_web_view_evaluate_javascript(view, measure_script, -1, nullptr, nullptr, nullptr, nullptr, nullptr);
        run.step = 1;
    } else if (run.step == 1 && shown == "listening") {
        run.step = 2;
    } else if (run.step == 2 && run.emitted < event_count) {
        // The time is stored before the event goes out, so an acknowledgement finds its entry. One
        // event goes out per tick, and the final title is looked at only after the last of them.
        run.emitted_at.push_back(now_ms());
        run.shell->events()->emit_event("bench-event", core::Json { { "index", run.emitted } });
        ++run.emitted;
    } else if (shown.starts_with("done ")) {
        run.result = std::string(shown.substr(5));
        run.shell->request_exit(0);
        return G_SOURCE_REMOVE;
    }
    return G_SOURCE_CONTINUE;
}

// Sets up the shell, lets tick and the call handler fill a Run while the main loop is running, and
// computes the figures once run has returned.
void BM_WindowShell(benchmark::State& state)
{
    if (!app::open_display()) {
        state.SkipWithError("no display: bench/shell_bench.sh runs this under xvfb-run");
        for (auto _ : state) { }
        return;
    }
    double first_paint = 0, round_trip = 0, event_lag = 0;
    for (auto _ : state) {
        const app::AppContext context = app::generate_app_context();
        auto shell = app::make_window_shell(context);
        if (!shell) {
            state.SkipWithError(shell.error().c_str());
            break;
        }
        Run run;
        run.shell = shell->get();
        // The timer and the handler hold the address of run, so it has to outlive the main loop.
        [[maybe_unused]] int code = (*shell)->run(app::ShellHooks {
            .setup = [&] { g_timeout_add(2, tick, &run); },
            .on_run_event = [](app::RunEvent) {},
            .handle_call =
                [&run](commands::Call call) {
                    if (call.name == "bench_ack") {
                        // A missing index becomes -1 and is dropped by the range check, as is one
                        // that was never emitted.
                        const auto index = call.arguments.value("index", -1);
                        if (index >= 0 && static_cast<std::size_t>(index) < run.emitted_at.size())
                            run.lags.push_back(now_ms() - run.emitted_at[static_cast<std::size_t>(index)]);
                    }
                    // Every call gets this reply whatever its name, since the script waits for
                    // replies but does not use their content.
                    call.responder->resolve("\"windows\"");
                },
        });
        if (std::sscanf(run.result.c_str(), "%lf %lf", &first_paint, &round_trip) != 2 || run.lags.empty()) {
            state.SkipWithError("the page did not report its figures");
            break;
        }
        std::sort(run.lags.begin(), run.lags.end());
        // The upper median: of 200 sorted lags this takes index 100, the 101st smallest.
        event_lag = run.lags[run.lags.size() / 2];
    }
    // Both values are epoch milliseconds, so the difference is the time since this process loaded.
    state.counters["first_paint_ms"] = first_paint - process_start_ms;
    state.counters["round_trip_median_us"] = round_trip * 1000;
    state.counters["event_acknowledged_median_us"] = event_lag * 1000;
}
BENCHMARK(BM_WindowShell)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();

// The bridge's event path: events from the sink through the server-sent stream to a listener in headless Chromium
// (shell_bridge_events.mjs, started on the page address), timed by the time each carries. The program's first paint
// and round trip through the bridge are measured by shell_bench.mjs against the built program.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "app/app_context.h"
#include "app/bridge/bridge_shell.h"

namespace {

using namespace quillmar;

// At least 2 ms lie between events, so emitting them all takes 400 ms or more. The page gets the
// count with each event, as "of".
constexpr int event_count = 200;

// Wall-clock time since the epoch, which another process can compare with its own clock; the zero
// point of a steady clock would mean nothing to the page.
double now_ms()
{
    return std::chrono::duration<double, std::milli>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// The shell runs on this thread, node with the page on a second, and the events come from a third.
// The page asks for the events with bench_emit and hands in its figures with bench_result, which
// ends run.
void BM_BridgeEvents(benchmark::State& state)
{
    double median = 0, p90 = 0;
    for (auto _ : state) {
        const app::AppContext context = app::generate_app_context();
        std::thread page;
        // Captured by reference because the shell does not exist yet when the callback is made. It
        // points into shell and is valid only until the end of the iteration.
        app::Shell* running = nullptr;
        auto shell = app::make_bridge_shell(context,
            app::BridgeOptions { 0, std::nullopt, [&](const std::string& url) {
                                    page = std::thread([url, &running] {
                                        const std::string command
                                            = "node " QUILLMAR_SOURCE_DIR "/bench/shell_bridge_events.mjs " + url;
                                        [[maybe_unused]] int code = std::system(command.c_str());
                                        // Reached when node has ended, whatever its exit code, so
                                        // a page that never reports still ends run.
                                        running->request_exit(1);
                                    });
                                } });
        if (!shell) {
            state.SkipWithError(shell.error().c_str());
            break;
        }
        running = shell->get();
        std::thread emitter;
        [[maybe_unused]] const int code = (*shell)->run(app::ShellHooks {
            .setup = [] {},
            .on_run_event = [](app::RunEvent) {},
            .handle_call =
                [&](commands::Call call) {
                    if (call.name == "bench_emit") {
                        // Answered before the events start, so the page's call does not wait for
                        // them.
                        call.responder->resolve("null");
                        // bench_emit may come only once in a run: assigning to a thread that is
                        // still joinable terminates the program.
                        emitter = std::thread([&] {
                            for (int i = 0; i < event_count; ++i) {
                                std::this_thread::sleep_for(std::chrono::milliseconds(2));
                                running->events()->emit_event(
                                    "bench-event", core::Json { { "t", now_ms() }, { "of", event_count } });
                            }
                        });
                    } else if (call.name == "bench_result") {
                        median = call.arguments.value("median", 0.0);
                        p90 = call.arguments.value("p90", 0.0);
                        call.responder->resolve("null");
                        running->request_exit(0);
                    } else {
                        // Replies are JSON text, hence the inner quotes around the platform name.
                        call.responder->resolve(call.name == "get_platform" ? "\"windows\"" : "null");
                    }
                },
        });
        // Both threads use running, so they are joined before shell is destroyed. The checks cover
        // a run in which one of them was never started.
        if (emitter.joinable())
            emitter.join();
        if (page.joinable())
            page.join();
    }
    state.counters["event_median_us"] = median * 1000;
    state.counters["event_p90_us"] = p90 * 1000;
}
BENCHMARK(BM_BridgeEvents)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();

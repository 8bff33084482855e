// The privileged service under load: the real program (console mode, as root) on a socket of its own, 32 clients
// at once sending 2,000 requests each (ping, status and open_device of a fixture letter in turn), then 200 exports
// of a deleted fixture file from 8 clients. Reported: requests a second, the slowest reply, the replies refused, and
// the program's open descriptors and resident memory at its start, before the load (after one request of each kind)
// and after it.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "fat/fat_scan.h"
#include "ipc/pipe_client.h"
#include "service/daemon_process.h"
#include "support/recording_progress.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using quillmar::service::testing::DaemonLaunch;
using quillmar::service::testing::DaemonProcess;
using quillmar::service::testing::TestGroup;

// Each client walks the three request kinds by index modulo 3, so its 2,000 requests are 667
// pings, 667 status requests and 666 open_device requests, and the 32 clients together make
// 64,000.
constexpr int small_clients = 32;
constexpr int requests_per_client = 2000;
constexpr int export_clients = 8;
constexpr int exports_per_client = 25;

// Both figures stay 0 when the /proc entries cannot be read, so a 0 can also mean that the process
// was already gone.
struct ProcessFigures {
    std::size_t descriptors { 0 };
    std::size_t resident_kib { 0 };
};

ProcessFigures figures_of(int pid)
{
    ProcessFigures figures;
    std::error_code error;
    // The error_code forms of the constructor and of increment do not throw when the process exits
    // midway; the loop then ends with the count reached so far.
    for (auto it = fs::directory_iterator(fmt::format("/proc/{}/fd", pid), error);
         !error && it != fs::directory_iterator(); it.increment(error))
        ++figures.descriptors;
    std::ifstream status(fmt::format("/proc/{}/status", pid));
    std::string line;
    // strtoull skips the blanks after the six characters of the key and stops at the unit, so
    // "VmRSS:    5120 kB" gives 5120.
    while (std::getline(status, line))
        if (line.starts_with("VmRSS:"))
            figures.resident_kib = std::strtoull(line.c_str() + 6, nullptr, 10);
    return figures;
}

// Every client's replies: how many, how many refused (any error), and the slowest.
struct Tally {
    // Guards the fields below while client threads add to them. The benchmark reads them without
    // the lock, which holds only because run_clients has joined its threads by then.
    std::mutex mutex;
    std::size_t replies { 0 };
    std::size_t refused { 0 };
    std::chrono::nanoseconds slowest { 0 };
    // Comes from the first client to finish with a refusal, which need not be the earliest refusal
    // in time. Empty means that nothing was refused.
    std::string first_refusal;

    // Called once by a client thread with its totals for the whole run, so the lock is taken per
    // client and stays out of the timed requests.
    void add(std::size_t count, std::size_t refusals, std::chrono::nanoseconds worst, const std::string& refusal)
    {
        std::lock_guard lock(mutex);
        replies += count;
        refused += refusals;
        slowest = std::max(slowest, worst);
        if (first_refusal.empty())
            first_refusal = refusal;
    }
};

// Runs work(client, index) for each request of each client on a thread per client; the seconds it all took.
template <typename Work> double run_clients(int clients, int requests, Tally& tally, Work work)
{
    std::vector<std::thread> threads;
    // The clock starts before the threads are created and is read after the last join, so the
    // seconds include starting and ending them.
    const auto started = std::chrono::steady_clock::now();
    for (int client = 0; client < clients; ++client) {
        // client is copied because the loop changes it while the thread runs. Everything else is
        // captured by reference and stays alive because the threads are joined before the return.
        // The threads share one work object, so it has to stand concurrent calls.
        threads.emplace_back([&, client] {
            std::size_t refusals = 0;
            std::chrono::nanoseconds worst { 0 };
            std::string refusal;
            for (int i = 0; i < requests; ++i) {
                // The time covers the whole of work, such as building an export's destination
                // name, and not just the wait for the reply.
                const auto sent = std::chrono::steady_clock::now();
                const std::string error = work(client, i);
                worst = std::max(worst, std::chrono::steady_clock::now() - sent);
                // An empty text is success. A refused request still counts as a reply, and its
                // time can still be the slowest.
                if (!error.empty()) {
                    ++refusals;
                    if (refusal.empty())
                        refusal = error;
                }
            }
            tally.add(static_cast<std::size_t>(requests), refusals, worst, refusal);
        });
    }
    for (auto& thread : threads)
        thread.join();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
}

// cluster and size are how an export request names the deleted file. The socket and the image lie
// inside folder, so removing that folder at the end clears them too.
struct Setup {
    fs::path folder;
    std::string socket;
    std::string image;
    std::uint32_t cluster { 0 };
    std::uint64_t size { 0 };
};

// Turns a result into the text run_clients expects, empty for success, so every kind of error is
// counted as a refusal.
std::string error_text(const quillmar::ipc::IpcResult<quillmar::ipc::PipeReply>& reply)
{
    return reply ? std::string() : reply.error().display();
}

// Prepares a folder with the image and its drive table, starts the program on it, warms it up,
// runs the two loads one after the other and stops it. Memory and descriptors are sampled at three
// points between these steps, so moving a step changes what the figures mean.
void BM_ServiceUnderLoad(benchmark::State& state)
{
    if (::geteuid() != 0) {
        state.SkipWithError("the service benchmark runs as root");
        return;
    }
    auto group = TestGroup::create();
    if (!group) {
        state.SkipWithError(group.error().message.c_str());
        return;
    }
    Setup setup;
    // mkdtemp writes the chosen name over the six X characters, so it needs a writable buffer that
    // outlives the call.
    std::string pattern = (fs::temp_directory_path() / "quillmar-service-bench-XXXXXX").string();
    setup.folder = ::mkdtemp(pattern.data());
    setup.socket = (setup.folder / "svc.sock").string();
    setup.image = (setup.folder / "fat32.img").string();
    const std::string decompress
        = fmt::format("xz -dc '{}/tests/fixtures/fat32.img.xz' > '{}'", QUILLMAR_SOURCE_DIR, setup.image);
    if (std::system(decompress.c_str()) != 0) {
        state.SkipWithError("cannot decompress the fat32 test image");
        return;
    }
    quillmar::testing::NullProgress progress;
    // An export request needs the file's first cluster and size, so the image is scanned in this
    // process before the program starts. The letter E passed here is the one that the path below
    // begins with.
    const auto items = quillmar::fat::scan_fat_image(setup.image, 'E', {}, {}, progress);
    for (const auto& item : items.value_or(std::vector<quillmar::fat::FatFoundItem> {}))
        if (item.path == "E:\\A deleted file with a rather long name.txt") {
            setup.cluster = item.first_cluster;
            setup.size = item.size;
        }
    // The letter has to match the one in the open_device and export requests. The extra pair of
    // braces makes drives an array holding one object.
    const nlohmann::json table
        = { { "auto", false }, { "drives", { { { "letter", "E" }, { "device", setup.image }, { "fs", "FAT32" } } } } };
    const std::string drives = (setup.folder / "drives.json").string();
    // The unnamed stream is destroyed at the end of this statement, so the file is closed and
    // complete before its mode is changed and the program starts.
    std::ofstream(drives) << table.dump();
    ::chmod(drives.c_str(), 0600);

    // The socket, the drive table, the data folder and HOME all point into the temporary folder,
    // which keeps the run's files together for the removal at the end.
    DaemonLaunch launch { { "--console" },
        { { "QUILLMAR_SERVICE_SOCKET", setup.socket }, { "QUILLMAR_SERVICE_GROUP", (*group)->name() },
            { "QUILLMAR_DRIVES", drives }, { "XDG_DATA_HOME", (setup.folder / "data").string() },
            { "HOME", setup.folder.string() } },
        (setup.folder / "output.txt").string(), {}, {} };
    auto daemon = DaemonProcess::start(launch);
    if (!daemon || !(*daemon)->wait_until_serving(setup.socket, 60s)) {
        state.SkipWithError("the service program did not start");
        return;
    }
    ::setenv("QUILLMAR_SERVICE_SOCKET", setup.socket.c_str(), 1);
    // The socket variable was set in this process just above, while no client thread was running:
    // setenv must not overlap with other threads reading the environment.
    const ProcessFigures started = figures_of((*daemon)->pid());
    // One request of each kind first: what the program sets up once (its drive table, the engines' first use) is
    // then part of the figures before the load.
    const auto pid = static_cast<std::uint32_t>(::getpid());
    fs::create_directories(setup.folder / "out");
    (void)quillmar::ipc::pipe_exchange(quillmar::ipc::PingRequest {}, 30s);
    (void)quillmar::ipc::pipe_exchange(quillmar::ipc::StatusRequest {}, 30s);
    (void)quillmar::ipc::pipe_exchange(quillmar::ipc::OpenDeviceRequest { "\\\\.\\E:", pid }, 30s);
    (void)quillmar::ipc::pipe_exchange(quillmar::ipc::ExportFat32Request { "E", setup.cluster, setup.size,
                                           (setup.folder / "out" / "warm-up.txt").string() },
        120s);
    // The same pause as after the load, so that both sets of figures are taken after an equal idle
    // time.
    std::this_thread::sleep_for(3s);
    const ProcessFigures before = figures_of((*daemon)->pid());

    Tally small;
    Tally exports;
    double small_seconds = 0;
    double export_seconds = 0;
    // The tallies add up over iterations while the seconds are overwritten, so the rates below are
    // right only for a single iteration.
    for (auto _ : state) {
        small_seconds = run_clients(small_clients, requests_per_client, small, [&](int, int i) {
            switch (i % 3) {
            case 0:
                return error_text(quillmar::ipc::pipe_exchange(quillmar::ipc::PingRequest {}, 30s));
            case 1:
                return error_text(quillmar::ipc::pipe_exchange(quillmar::ipc::StatusRequest {}, 30s));
            default:
                return error_text(
                    quillmar::ipc::pipe_exchange(quillmar::ipc::OpenDeviceRequest { "\\\\.\\E:", pid }, 30s));
            }
        });
        export_seconds = run_clients(export_clients, exports_per_client, exports, [&](int client, int i) {
            // Client and index together make the name unique: request 7 of client 3 writes
            // 3-7.txt, so no two exports share a destination.
            const std::string dest = (setup.folder / "out" / fmt::format("{}-{}.txt", client, i)).string();
            return error_text(quillmar::ipc::pipe_exchange(
                quillmar::ipc::ExportFat32Request { "E", setup.cluster, setup.size, dest }, 120s));
        });
    }
    // Connection threads end just after their replies, and the program hands freed memory back two seconds after a
    // burst; the figures "after" are taken once that had time to happen.
    std::this_thread::sleep_for(3s);
    // Has to come before the stop, because the /proc entries disappear with the process.
    const ProcessFigures after = figures_of((*daemon)->pid());
    const int exit_status = (*daemon)->stop(SIGTERM);

    // Refused replies are included and the seconds are wall time for all clients together: 64,000
    // replies in 8 seconds give 8,000 a second.
    state.counters["requests_per_s"] = static_cast<double>(small.replies) / small_seconds;
    state.counters["slowest_reply_ms"] = std::chrono::duration<double, std::milli>(small.slowest).count();
    state.counters["refused"] = static_cast<double>(small.refused);
    state.counters["exports_per_s"] = static_cast<double>(exports.replies) / export_seconds;
    state.counters["slowest_export_ms"] = std::chrono::duration<double, std::milli>(exports.slowest).count();
    state.counters["exports_refused"] = static_cast<double>(exports.refused);
    state.counters["fds_before"] = static_cast<double>(before.descriptors);
    state.counters["fds_after"] = static_cast<double>(after.descriptors);
    state.counters["rss_start_kib"] = static_cast<double>(started.resident_kib);
    state.counters["rss_before_kib"] = static_cast<double>(before.resident_kib);
    state.counters["rss_after_kib"] = static_cast<double>(after.resident_kib);
    state.counters["exit_status"] = exit_status;
    if (!small.first_refusal.empty() || !exports.first_refusal.empty())
        state.SetLabel("first refusal: " + small.first_refusal + exports.first_refusal);
    std::error_code ignored;
    fs::remove_all(setup.folder, ignored);
}

// Real time is used because the work happens on client threads and in another process, which the
// CPU time of the main thread does not show.
BENCHMARK(BM_ServiceUnderLoad)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();

// Recovery jobs against the tools a user would reach for otherwise, in the same run: 20,000 existing files (1 to
// 64 KiB in 500 folders) copied by the job against `cp -r` of the same tree, and 2,000 deleted files of a FAT32
// image exported by the job (the FAT engine, one file after another) against icat run once per file.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>
#include <unistd.h>

#include "core/task_id.h"
#include "devices/scan_progress.h"
#include "fat/fat_scan.h"
#include "index/batch_writers.h"
#include "index/folder_pages.h"
#include "platform/drive_table.h"
#include "support/completed_task.h"
#include "support/null_events.h"
#include "tasks/recovery_job.h"
#include "tasks/task_manager.h"

namespace {

namespace fs = std::filesystem;
using namespace quillmar;
using bench::NullEvents;

// 500 folders of 40 files make the 20,000 existing files; 20 folders of 100 make the 2,000 deleted
// ones.
constexpr int live_folders = 500;
constexpr int live_files_per_folder = 40;
constexpr int deleted_folders = 20;
constexpr int deleted_files_per_folder = 100;
// Timed runs of each side: the copies are short and meet a shared machine's noise; icat's loop takes long.
constexpr int live_runs = 5;
constexpr int deleted_runs = 2;

// The FAT scan takes its progress sink by reference, so it needs an object even when nobody
// watches.
class NullProgress final : public devices::ScanProgressSink {
public:
    void emit_scan_progress(double, std::string_view) override { }
};

// 1 to 64 KiB, spread evenly; the bytes differ from file to file.
std::uint64_t write_file(const fs::path& path, std::uint64_t seed)
{
    // The remainder lies between 0 and 64,512, so sizes run from 1,024 to 65,536 bytes, both
    // included. Seed 1 gives 1024 + 7919 = 8,943 bytes; seed 9 gives 71,271, which wraps to 6,758,
    // and so 7,782 bytes.
    const std::uint64_t size = 1024 + (seed * 7919) % (63 * 1024 + 1);
    std::string bytes(size, '\0');
    // A xorshift generator: a state of zero would stay zero for ever, and the + 1 keeps seed 0
    // from starting there. The same seed makes the same bytes in each run.
    std::uint64_t state = seed * 0x9E3779B97F4A7C15ULL + 1;
    for (char& c : bytes) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        c = static_cast<char>(state);
    }
    // The temporary stream is closed at the end of this statement, so the file is complete when
    // the function returns.
    std::ofstream(path, std::ios::binary) << bytes;
    return size;
}

// Returns the total size of the files written, which the rates are computed from. Seeds count on
// across folders from 1: with 40 files to a folder, file 3 of folder 2 gets 2 * 40 + 3 + 1 = 84,
// so no two files of a tree share a seed.
std::uint64_t write_tree(const fs::path& root, int folders, int files_per_folder)
{
    std::uint64_t bytes = 0;
    for (int folder = 0; folder < folders; ++folder) {
        const fs::path dir = root / fmt::format("dir{:03}", folder);
        fs::create_directories(dir);
        for (int file = 0; file < files_per_folder; ++file)
            bytes += write_file(dir / fmt::format("file{:03}.bin", file),
                static_cast<std::uint64_t>(folder * files_per_folder + file + 1));
    }
    return bytes;
}

// A nonzero status throws, so a command that fails at once is not timed as a fast one. main
// catches the exception and ends the bench.
void run(const std::string& command)
{
    if (std::system(command.c_str()) != 0)
        throw std::runtime_error("failed: " + command);
}

// The best of runs timings of the tool and of the job, taken in turns so that both meet the same load; each run
// starts after an untimed prepare.
std::pair<double, double> best_of(
    int runs, const std::function<void()>& prepare, const std::function<void()>& tool, const std::function<void()>& job)
{
    // prepare runs before the clock starts, so removing the previous output is not charged to
    // either side.
    auto seconds = [&](const std::function<void()>& work) {
        prepare();
        const auto start = std::chrono::steady_clock::now();
        work();
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
    // Starts above any real timing, so the first round replaces both values. first belongs to the
    // tool, second to the job; their minima may come from different rounds.
    std::pair<double, double> best { 1e30, 1e30 };
    for (int i = 0; i < runs; ++i) {
        best.first = std::min(best.first, seconds(tool));
        best.second = std::min(best.second, seconds(job));
    }
    return best;
}

// seconds is the time for the whole set, not for one file, and must be above zero. MiB here is
// 1024 * 1024 bytes: 64 MiB in 0.5 s prints 128.0.
void print_rate(const char* what, std::uint64_t files, std::uint64_t bytes, double seconds)
{
    fmt::print("  {:<28} {:8.3f} s  {:9.0f} files/s  {:8.1f} MiB/s\n", what, seconds,
        static_cast<double>(files) / seconds, static_cast<double>(bytes) / seconds / (1024.0 * 1024.0));
}

// Makes drives the drive table of this process (discovery off).
void install_drive_table(const fs::path& folder, const nlohmann::json& drives)
{
    // Each call overwrites drives.json, so the new table replaces the previous drives instead of
    // adding to them.
    const nlohmann::json table = { { "auto", false }, { "drives", drives } };
    std::ofstream((folder / "drives.json").string()) << table.dump();
    ::setenv("QUILLMAR_DRIVES", (folder / "drives.json").c_str(), 1);
    // The reload comes last: the file has to be closed and the variable set before the table is
    // read again.
    platform::reload_drive_table();
}

// The ids are given out by the index when the files are stored, so they are read back from it. The
// read guard lasts until the function returns, so the caller must not hold the write guard;
// value() throws when the listing fails.
std::vector<std::int64_t> all_file_ids(const tasks::TaskManager& manager, const std::string& task_id)
{
    auto guard = manager.store().read();
    const auto files = index::list_task_files(**guard, task_id).value();
    std::vector<std::int64_t> ids;
    for (const auto& file : files)
        ids.push_back(file.id);
    return ids;
}

// Builds the tree, registers its files as the result of a finished scan task, and then lets cp and
// the job copy the same tree to the same destination in turns.
void live_copy_bench(const fs::path& folder, tasks::TaskManager& manager)
{
    const fs::path source = folder / "live";
    const std::uint64_t bytes = write_tree(source, live_folders, live_files_per_folder);
    // The tree is what the volume L: shows at its mount folder: the job copies only from what the task scanned.
    std::ofstream((folder / "l.img").string()) << "volume";
    install_drive_table(folder,
        nlohmann::json::array({ { { "letter", "L" }, { "device", (folder / "l.img").string() },
            { "mount", source.string() }, { "fs", "NTFS" } } }));
    // One factor is widened first, so the product is computed in 64 bits.
    const std::uint64_t files = static_cast<std::uint64_t>(live_folders) * live_files_per_folder;
    std::vector<foundation::RecoveredFile> records;
    for (const auto& entry : fs::recursive_directory_iterator(source)) {
        // The walk also yields the folders themselves; a record is made for regular files alone.
        if (!entry.is_regular_file())
            continue;
        foundation::RecoveredFile record;
        // The path is the one on the volume, such as /L:/dir003/file007.bin, while
        // recoverable_path below is where the bytes really lie under the mount folder.
        record.path = "/L:/" + fs::relative(entry.path(), source).generic_string();
        record.name = entry.path().filename().string();
        record.size = static_cast<std::int64_t>(entry.file_size());
        record.category = "other";
        record.recoverable_path = entry.path().string();
        records.push_back(std::move(record));
    }
    {
        // The braces end the write guard before all_file_ids asks for a read guard on the same
        // store.
        auto guard = manager.store().write();
        if (!index::import_scan_tasks(**guard, core::TaskId::parse("live").value(),
                testing::completed_task("live", "bench", "L:\\"), records))
            throw std::runtime_error("the bench's task could not be loaded");
    }
    const std::vector<std::int64_t> ids = all_file_ids(manager, "live");

    const fs::path copy = folder / "copy";
    // The destination must be gone before each run: cp -r into an existing folder would put the
    // tree one level deeper, as copy/live.
    auto clear = [&] { fs::remove_all(copy); };
    // The copy this leaves behind is removed by the first prepare in best_of.
    run(fmt::format("cp -r '{}' '{}'", source.string(), copy.string())); // warms the page cache
    const auto [cp_seconds, job_seconds] = best_of(
        live_runs, clear, [&] { run(fmt::format("cp -r '{}' '{}'", source.string(), copy.string())); },
        [&] {
            // The job has to recover all the files to count: a run that skipped some would look
            // faster, so a shortfall stops the bench.
            const auto summary = tasks::run_recovery(manager, "", { "live", ids, copy.string() }, nullptr);
            if (summary.recovered != files)
                throw std::runtime_error(fmt::format("recovered {} of {}", summary.recovered, files));
        });
    clear();
    fmt::print("\nExisting files: {} files, {:.1f} MiB in {} folders\n", files,
        static_cast<double>(bytes) / (1024.0 * 1024.0), live_folders);
    print_rate("cp -r", files, bytes, cp_seconds);
    print_rate("recovery job", files, bytes, job_seconds);
    // Both sides copy the same bytes, so the ratio of rates is the inverse ratio of times: cp in
    // 0.7 s and the job in 1.0 s print 0.70.
    fmt::print("  the job copies at {:.2f} times cp's rate (goal: at least 0.7)\n", cp_seconds / job_seconds);
    fs::remove_all(source);
}

// Collects the command's standard output until it ends; error output is not captured. Throws when
// the pipe cannot be opened.
std::string command_output(const std::string& command)
{
    std::string text;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe)
        throw std::runtime_error("cannot run: " + command);
    char buffer[4096];
    // fread returns 0 at the end of the output, which ends the loop. The last block is usually
    // shorter than the buffer, so just the bytes received are appended.
    while (const std::size_t got = std::fread(buffer, 1, sizeof buffer, pipe))
        text.append(buffer, got);
    ::pclose(pipe);
    return text;
}

// The Sleuth Kit addresses of the deleted files, as fls lists them.
std::vector<std::string> deleted_addresses(const std::string& image)
{
    const std::string listing = command_output(fmt::format("fls -r -d -f fat '{}'", image));
    std::vector<std::string> addresses;
    std::istringstream lines(listing);
    std::string line;
    while (std::getline(lines, line)) {
        // Keeps deleted regular files; deleted folders start with another type. The prefix is 6
        // characters long and the address runs from there to the colon: in "r/r * 1234:" the colon
        // is at 10, so 4 characters are taken.
        if (!line.starts_with("r/r * "))
            continue;
        addresses.push_back(line.substr(6, line.find(':') - 6));
    }
    return addresses;
}

// Fills a FAT32 image, deletes its files, finds them with the FAT scan and indexes them as a task.
// The job then exports by index id, while icat works from the addresses fls lists.
void deleted_export_bench(const fs::path& folder, tasks::TaskManager& manager)
{
    const fs::path tree = folder / "fat-files";
    const std::uint64_t bytes = write_tree(tree, deleted_folders, deleted_files_per_folder);
    const std::uint64_t files = static_cast<std::uint64_t>(deleted_folders) * deleted_files_per_folder;
    const std::string image = (folder / "fat32.img").string();
    // -C creates the image file, and the size is given in KiB: 262,144 of them are 256 MiB.
    run(fmt::format("mkfs.fat -F 32 -C '{}' 262144 >/dev/null", image));
    // The star stands outside the quotes, so the shell expands it to the folders of the tree, and
    // -s copies them with their contents.
    run(fmt::format("mcopy -s -i '{}' '{}'/* ::/", image, tree.string()));
    // Here the star is inside the quotes and reaches mdel, which matches it within the image. The
    // files are deleted and the folders stay.
    for (int dir = 0; dir < deleted_folders; ++dir)
        run(fmt::format("mdel -i '{}' '::/dir{:03}/*'", image, dir));
    fs::remove_all(tree);

    // The scan below and the job find the image through the letter I, so the table has to be in
    // place first.
    install_drive_table(
        folder, nlohmann::json::array({ { { "letter", "I" }, { "device", image }, { "fs", "FAT32" } } }));

    NullProgress progress;
    const auto found = fat::scan_fat_deleted('I', {}, { 0.0, 1.0 }, progress).value();
    std::vector<index::FatDeletedEntry> entries;
    for (const fat::FatFoundItem& item : found) {
        // Folder entries are left out, because the count below is compared with the number of
        // files.
        if (!item.folder)
            entries.push_back({ item.path, item.size, item.first_cluster, 0, 0 });
    }
    {
        auto guard = manager.store().write();
        (**guard).insert_task(core::TaskId::parse("fat").value(), testing::completed_task("fat", "bench", "I:\\"));
        (void)index::index_fat32_batch(**guard, "fat", entries, true).value();
    }
    const std::vector<std::int64_t> ids = all_file_ids(manager, "fat");
    // The printed rate is based on files, so the index has to hold that many before anything is
    // timed.
    if (ids.size() != files)
        throw std::runtime_error(fmt::format("the FAT scan found {} of {} deleted files", ids.size(), files));

    const std::vector<std::string> addresses = deleted_addresses(image);
    const fs::path list = folder / "addresses.txt";
    {
        // The block closes the stream, so the whole list is on disk before the shell loop reads
        // it.
        std::ofstream out(list);
        for (const std::string& address : addresses)
            out << address << '\n';
    }
    const fs::path out = folder / "out";
    // Unlike the live copy, the folder is made again after clearing, because the shell's
    // redirection creates files but not folders.
    auto clear = [&] {
        fs::remove_all(out);
        fs::create_directories(out);
    };
    const auto [icat_seconds, job_seconds] = best_of(
        deleted_runs, clear,
        [&] {
            // Starts a new icat process for each address and writes to a file named after it:
            // address 1234 goes to out/1234.
            run(fmt::format("while read -r i; do icat -f fat '{}' \"$i\" > '{}'/\"$i\"; done < '{}'", image,
                out.string(), list.string()));
        },
        [&] {
            const auto summary = tasks::run_recovery(manager, "", { "fat", ids, out.string() }, nullptr);
            if (summary.recovered != files)
                throw std::runtime_error(fmt::format("exported {} of {}", summary.recovered, files));
        });
    clear();
    fmt::print("\nDeleted files of a FAT32 image: {} files, {:.1f} MiB ({} listed by fls)\n", files,
        static_cast<double>(bytes) / (1024.0 * 1024.0), addresses.size());
    // The tool's rate uses the number of addresses it was given, which may differ from the number
    // of files the job exports.
    print_rate("icat, once per file", addresses.size(), bytes, icat_seconds);
    print_rate("recovery job", files, bytes, job_seconds);
    // Compares files per second: 2,000 files in 0.5 s are 4,000 a second, 2,000 addresses in 10 s
    // are 200, which prints 20.0.
    fmt::print("  the job exports at {:.1f} times icat's rate (goal: at least 10)\n",
        (static_cast<double>(files) / job_seconds) / (static_cast<double>(addresses.size()) / icat_seconds));
}

} // namespace

// Prepares a private folder and data directory, runs the chosen parts with one task manager and
// removes the folder on success and after a caught exception. The tasks are named live and fat, so
// each part looks up its own files.
int main(int argc, char** argv)
{
    // One part alone when named ("live" or "deleted"), for profiling. Anything else (bench/run hands every program
    // Google Benchmark's flags) runs both.
    std::string only = argc > 1 ? argv[1] : "";
    if (only != "live" && only != "deleted")
        only.clear();
    const fs::path folder = fs::temp_directory_path() / fmt::format("quillmar-recovery-bench-{}", ::getpid());
    // The data directory exists and the variable points to it before the manager is made, which
    // keeps the bench away from the user's own data.
    fs::create_directories(folder / "data");
    ::setenv("XDG_DATA_HOME", (folder / "data").c_str(), 1);
    tasks::TaskManagerOptions options;
    tasks::TaskManager manager(std::make_shared<NullEvents>(), std::move(options));
    try {
        if (only.empty() || only == "live")
            live_copy_bench(folder, manager);
        if (only.empty() || only == "deleted")
            deleted_export_bench(folder, manager);
    } catch (const std::exception& error) {
        // Failed commands, results without a value and wrong file counts all arrive here as
        // exceptions; the exit code is then 1.
        fmt::print(stderr, "recovery bench: {}\n", error.what());
        fs::remove_all(folder);
        return 1;
    }
    fs::remove_all(folder);
    return 0;
}

// The change-journal pass and the $LogFile pass. The journal: a fake of 1,000,000 records (a quarter of them
// deletions, spread over 2,000 folders) read through query_usn_deletions for one folder, and once whole through
// read_usn_journal. The log: 8 MiB of generated log pages searched in memory, and the $LogFile stage of a scan on
// the synthetic volume of the $MFT benchmarks with those pages written into its $LogFile.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include <unistd.h>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "core/utf16.h"
#include "ntfs/directory_scope.h"
#include "ntfs/file_record.h"
#include "ntfs/logfile_pass.h"
#include "ntfs/logfile_records.h"
#include "ntfs/usn_pass.h"
#include "support/fake_usn_journal.h"
#include "support/logfile_page_builder.h"
#include "support/ntfs_synthetic_image.h"
#include "support/resident_memory.h"
#include "support/timing.h"

namespace {

using namespace quillmar;

// Record numbers are laid out so the groups can't collide: the Data folder is 64, the 2,000
// folders take 1,000 to 2,999, and the files start at 3,000. A larger folder_count needs
// first_file moved up with it.
constexpr std::uint64_t journal_records = 1'000'000;
constexpr std::uint64_t folder_count = 2'000;
constexpr std::uint64_t first_folder = 1'000;
constexpr std::uint64_t data_folder = 64;
// Folder 1,500 is the one named dir0500. Its offset of 500 must stay a multiple of 4: make_journal
// picks the reason by i % 4, and 2,000 divides by 4, so each folder only ever gets one kind of
// record. Offset 500 gets i = 500, 2,500, 4,500 and so on, 500 records that are all deletions;
// offset 501 would get none.
constexpr std::uint64_t scope_folder = first_folder + 500;
constexpr std::uint64_t first_file = 3'000;
constexpr std::size_t log_bytes = 8 * 1024 * 1024;

// Read once during static initialization, before main runs, and used both to size the image and in
// the final report.
std::uint64_t const synthetic_records = [] {
    char const* text = std::getenv("QUILLMAR_NTFS_BENCH_RECORDS");
    return text != nullptr ? std::strtoull(text, nullptr, 10) : 1'000'000ull;
}();

// A journal of changes to files spread over the folders: a quarter deleted, a quarter extended and closed, half
// extended without a close (records that do not qualify).
std::unique_ptr<testing::FakeUsnJournal> make_journal()
{
    testing::UsnJournalBuilder builder(0x10000);
    for (std::uint64_t i = 0; i < journal_records; ++i) {
        testing::UsnRecordSpec spec;
        // An NTFS file reference keeps the record number in the low 48 bits and the sequence
        // number above them, here 1 throughout. Each i gives a new file, so no file has a second
        // record: i = 500 is file 3,500 in folder 1,500.
        spec.frn = (first_file + i) | (std::uint64_t { 1 } << 48);
        spec.parent = (first_folder + i % folder_count) | (std::uint64_t { 1 } << 48);
        switch (i % 4) {
        case 0:
            spec.reason = testing::usn_reasons::file_delete | testing::usn_reasons::close;
            break;
        case 1:
            spec.reason = testing::usn_reasons::data_extend | testing::usn_reasons::close;
            break;
        default:
            spec.reason = testing::usn_reasons::data_extend;
            break;
        }
        // The zero padding keeps each name at 19 characters, so the records don't vary in name
        // length.
        spec.name = core::utf8_to_utf16(fmt::format("report-{:07}.docx", i));
        builder.append(spec);
    }
    return std::make_unique<testing::FakeUsnJournal>(builder);
}

// Owns the folder set and the directory map that the pass reads through pointers. An instance has
// to outlive each context taken from it, which is why callers keep it in a local variable.
struct JournalScope {
    ntfs::FrnSet scope_frns { scope_folder };
    ntfs::DirectoryMap dir_map;

    JournalScope()
    {
        // Record 5 is the NTFS root directory, so the parent chain of folder 1,500 runs dir0500,
        // Data, root, and matches the path E:\Data\dir0500 given in context().
        dir_map[data_folder] = { 5, "Data" };
        for (std::uint64_t k = 0; k < folder_count; ++k)
            dir_map[first_folder + k] = { data_folder, fmt::format("dir{:04}", k) };
    }

    ntfs::UsnPassContext context() const
    {
        // The folder goes in twice: as a full reference with sequence number 1, equal to the
        // parent field make_journal writes, and as the bare record number, the form used in
        // scope_frns and as the keys of dir_map.
        return ntfs::UsnPassContext { "E:\\Data\\dir0500", scope_folder | (1ull << 48), scope_folder, &scope_frns,
            &dir_map, false };
    }
};

// Benchmark functions receive only their State, so the journal reaches them through this pointer.
// It doesn't own the journal: main does, and sets it before the benchmarks run.
testing::FakeUsnJournal* g_journal = nullptr;

void BM_query_usn_deletions(benchmark::State& state)
{
    const JournalScope scope;
    // records_returned keeps growing over the life of the journal, so the rate is taken from the
    // difference to this starting value.
    std::uint64_t before = g_journal->records_returned;
    std::size_t entries = 0;
    for (auto _ : state)
        entries = ntfs::query_usn_deletions(*g_journal, scope.context(), {}).entries.size();
    state.counters["entries"] = static_cast<double>(entries);
    state.counters["records_per_s"]
        = benchmark::Counter(static_cast<double>(g_journal->records_returned - before), benchmark::Counter::kIsRate);
}

void BM_read_whole_journal(benchmark::State& state)
{
    const JournalScope scope;
    // Asked for once outside the loop, so the query's time stays out of the measurement.
    const auto data = g_journal->query_journal();
    for (auto _ : state) {
        // New state for each iteration, so that no read starts with what the previous one
        // collected.
        ntfs::UsnPassState pass;
        ntfs::FrnSet pending;
        benchmark::DoNotOptimize(ntfs::read_usn_journal(*g_journal, scope.context(), *data, 0, pass, pending));
    }
    state.counters["records_per_s"]
        = benchmark::Counter(static_cast<double>(state.iterations() * journal_records), benchmark::Counter::kIsRate);
}

// Log pages full of pairs of records that free a file record and delete its name: the deleted files of the
// synthetic volume (every fifth record from its first file on), named below their folders.
std::vector<std::uint8_t> make_log(const bench::SyntheticNtfsImage& image)
{
    std::vector<std::uint8_t> log;
    // Rounds up to the next multiple of 5 at or after the first file record: a sum of 1,027 gives
    // 1,030, and 1,030 stays 1,030.
    std::uint64_t record = (image.first_folder + image.folder_count + 4) / 5 * 5;
    while (log.size() < log_bytes) {
        testing::LogPageBuilder page(0xFF);
        // Fills one page until a record no longer fits. The break skips the step of 5, so the file
        // whose pair was cut short is tried again on the next page; its freeing record can then
        // stand on both pages.
        for (;; record += 5) {
            // Past the volume's last record the numbering starts over, so a small volume repeats
            // its deleted files until the log is full.
            if (record >= image.record_count)
                record = (image.first_folder + image.folder_count + 4) / 5 * 5;
            testing::LogRecordSpec freed;
            freed.redo_operation = ntfs::logfile_operation::deallocate_file_record_segment;
            freed.undo_operation = 2;
            testing::target_file_record(freed, record, 4096);
            freed.redo_data = std::vector<std::uint8_t>(8, 0);
            // Copied from the freeing record so that both target the same file record; only the
            // operations and the redo data differ.
            testing::LogRecordSpec named = freed;
            named.redo_operation = ntfs::logfile_operation::delete_attribute;
            named.undo_operation = 5;
            // The remainder is below folder_count, so the parent is always one of the folders that
            // folders_of returns.
            named.redo_data = testing::file_name_redo(image.first_folder + record % image.folder_count,
                core::utf8_to_utf16(fmt::format("f{:07}.txt", record)));
            if (!page.append(testing::log_record_bytes(freed)) || !page.append(testing::log_record_bytes(named)))
                break;
        }
        log.insert(log.end(), page.bytes().begin(), page.bytes().end());
    }
    // Cuts off whatever the last page added beyond 8 MiB.
    log.resize(log_bytes);
    return log;
}

// Bare record numbers without a sequence number, the same form make_log passes as the parent of
// each name.
ntfs::FrnSet folders_of(const bench::SyntheticNtfsImage& image)
{
    ntfs::FrnSet folders;
    for (std::uint64_t k = 0; k < image.folder_count; ++k)
        folders.insert(image.first_folder + k);
    return folders;
}

// Both are filled by main before the benchmarks run; write_log also copies g_log into the image.
std::vector<std::uint8_t> g_log;
ntfs::FrnSet g_folders;

void BM_logfile_candidates(benchmark::State& state)
{
    std::size_t candidates = 0;
    for (auto _ : state)
        candidates = ntfs::logfile_candidates(g_log, 4096, 1024, g_folders, nullptr).size();
    state.counters["candidates"] = static_cast<double>(candidates);
    state.counters["MiB_per_s"] = benchmark::Counter(
        static_cast<double>(state.iterations() * g_log.size()) / (1024.0 * 1024.0), benchmark::Counter::kIsRate);
}

// Registration happens before main, but nothing runs until RunSpecifiedBenchmarks, when the
// globals are set. UseRealTime bases the per-second counters on wall time instead of CPU time.
BENCHMARK(BM_query_usn_deletions)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_read_whole_journal)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_logfile_candidates)->Unit(benchmark::kMillisecond)->UseRealTime();

// Writes the log pages over the start of the volume's $LogFile; returns how many bytes fit.
core::Result<std::size_t> write_log(const ntfs::NtfsVolume& volume, const std::string& path)
{
    // Record 2 of the $MFT is $LogFile.
    const auto record = volume.mft->read_record(2);
    if (!record)
        return core::fail(core::ErrorCode::Io, "record 2 unreadable");
    const auto runs = ntfs::decode_data_runs(*record);
    if (!runs)
        return core::fail(core::ErrorCode::Io, "$LogFile has no runs");
    // Opening with in and out together keeps the existing image; out alone would truncate it to
    // nothing.
    std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
    std::uint64_t const cluster = volume.data.bytes_per_cluster;
    std::size_t written = 0;
    for (const ntfs::DataRun& run : runs->runs) {
        // A sparse run has no clusters on disk to write to, so writing ends there and the count
        // returned may be less than the log's size.
        if (written >= g_log.size() || run.is_sparse())
            break;
        // The last run may be longer than what is left: with 4,096-byte clusters, a run of 4,096
        // clusters holds 16 MiB, but only the 8 MiB of log are written.
        std::size_t const count
            = static_cast<std::size_t>(std::min<std::uint64_t>(run.length_clusters * cluster, g_log.size() - written));
        // The image begins at the volume's first cluster, so a cluster number times the cluster
        // size is the file offset: cluster 100 at 4,096 bytes is 409,600.
        file.seekp(static_cast<std::streamoff>(static_cast<std::uint64_t>(run.lcn) * cluster));
        file.write(reinterpret_cast<const char*>(g_log.data() + written), static_cast<std::streamsize>(count));
        written += count;
    }
    return written;
}

// log_bytes is what write_log managed to place in the volume, not the constant of the same name.
struct LogStageRun {
    double seconds { 0 };
    std::uint32_t found { 0 };
    std::size_t log_bytes { 0 };
    double peak_mib { 0 };
};

// The $LogFile stage of a whole-volume scan: the volume's directory scope and live view are made first, as the
// scan has them when the stage runs.
core::Result<LogStageRun> log_stage(const std::string& path)
{
    ntfs::NtfsScanEnvironment environment;
    // Any drive letter leads to the image file, so opening E needs no real drive.
    environment.device_path_of = [path](char) { return path; };
    const ntfs::NtfsVolume volume = TRY(environment.open_volume('E'));
    LogStageRun run;
    // Comes after the volume is opened, because the place of $LogFile is read from its $MFT, and
    // before the stage that is to find these pages.
    run.log_bytes = TRY(write_log(volume, path));
    struct Quiet final : devices::ScanProgressSink {
        void emit_scan_progress(double, std::string_view) override { }
    } quiet;
    const ntfs::DirectoryScope scope
        = ntfs::build_volume_dir_index("E:\\", volume, std::chrono::hours(1), true, true, true, quiet, environment);
    const ntfs::LivePathProbe probe = environment.path_probe(volume);
    (void)probe("E:\\nothing"); // builds the live view
    const ntfs::MftScanOptions options = ntfs::mft_options_thorough();
    // Reset only now, so that a short-lived peak from building the scope and the live view isn't
    // charged to the stage; memory they still hold is counted.
    bench::reset_peak_resident();
    run.seconds = bench::best_seconds(2, [&] {
        ntfs::MftPhaseStats stats;
        // Built inside the timed function, so each run gets empty statistics and a deadline of one
        // hour from its own start.
        ntfs::PhaseContext context { .mft = *volume.mft,
            .volume = volume.opened,
            .letter = 'E',
            .deadline = environment.deadline(environment.now(), std::chrono::hours(1)),
            .hints = nullptr,
            .scope = scope,
            .options = options,
            .path_exists = probe,
            .progress = quiet,
            .stats = stats };
        run.found = ntfs::logfile_pass(context, nullptr, {}, std::chrono::hours(1), true, false).logfile;
    });
    run.peak_mib = bench::peak_resident_mib();
    return run;
}

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    // The process id keeps two runs at the same time from writing to one image.
    std::string const image_path
        = (std::filesystem::temp_directory_path() / fmt::format("quillmar-ntfs-journals-bench-{}.img", ::getpid()))
              .string();
    auto image = bench::build_synthetic_ntfs_image(image_path, synthetic_records);
    if (!image) {
        fmt::print(stderr, "synthetic image: {}\n", image.error().message);
        return 1;
    }
    // The log and the folder set have to exist before RunSpecifiedBenchmarks and before log_stage,
    // which read them as globals.
    g_log = make_log(*image);
    g_folders = folders_of(*image);

    bench::reset_peak_resident();
    const double resident_before_journal = bench::resident_mib("VmRSS:");
    const auto journal = make_journal();
    g_journal = journal.get();
    bench::reset_peak_resident();
    // Growth of current resident memory while the journal was built, not a peak.
    const double journal_mib = bench::resident_mib("VmRSS:") - resident_before_journal;

    benchmark::RunSpecifiedBenchmarks();

    const JournalScope scope;
    ntfs::UsnOutcome outcome;
    // The benchmarks above have already raised this counter, so the single pass below is again
    // counted by difference.
    std::uint64_t const returned_before = g_journal->records_returned;
    bench::reset_peak_resident();
    // Resident memory with the journal already loaded; the report prints it beside the peak so
    // that the pass's own share can be read off.
    const double pass_base = bench::resident_mib("VmRSS:");
    const double pass_seconds
        = bench::best_seconds(1, [&] { outcome = ntfs::query_usn_deletions(*g_journal, scope.context(), {}); });
    const double pass_peak = bench::peak_resident_mib();
    std::uint64_t const pass_records = g_journal->records_returned - returned_before;

    const auto data = g_journal->query_journal();
    std::uint64_t whole_entries = 0;
    bench::reset_peak_resident();
    const double whole_seconds = bench::best_seconds(3, [&] {
        ntfs::UsnPassState pass;
        ntfs::FrnSet pending;
        whole_entries = ntfs::read_usn_journal(*g_journal, scope.context(), *data, 0, pass, pending).value_or(0);
    });
    const double whole_peak = bench::peak_resident_mib();

    std::size_t candidates = 0;
    const double candidates_seconds = bench::best_seconds(
        3, [&] { candidates = ntfs::logfile_candidates(g_log, 4096, 1024, g_folders, nullptr).size(); });
    // A failure here is kept in the result and printed in place of the stage's figures; the other
    // measurements are still reported.
    const auto stage = log_stage(image_path);

    fmt::print("\nchange journal: {} records ({:.1f} MiB of fake journal in memory), one folder of {}\n",
        journal_records, journal_mib, folder_count);
    fmt::print("query_usn_deletions        : {:8.3f} s  {:8} records read  {:6.2f} M records/s  {} entries  \"{}\"  "
               "peak RSS {:.1f} MiB (journal and program {:.1f})\n",
        pass_seconds, pass_records, static_cast<double>(pass_records) / pass_seconds / 1e6, outcome.entries.size(),
        ntfs::usn_outcome_text(outcome), pass_peak, pass_base);
    fmt::print("read_usn_journal, whole    : {:8.3f} s  {:8} records       {:6.2f} M records/s  {} entries  "
               "peak RSS {:.1f} MiB\n",
        whole_seconds, journal_records, static_cast<double>(journal_records) / whole_seconds / 1e6, whole_entries,
        whole_peak);
    fmt::print("logfile_candidates, 8 MiB  : {:8.3f} s  {:8} candidates\n", candidates_seconds, candidates);
    if (stage) {
        // Whole-number division rounds down: a $LogFile that took 6.5 MiB shows as 6.
        fmt::print("$LogFile stage ({} MiB log, {} records): {:8.3f} s  {} entries  peak RSS {:.1f} MiB\n",
            stage->log_bytes / (1024 * 1024), synthetic_records, stage->seconds, stage->found, stage->peak_mib);
    } else {
        fmt::print("$LogFile stage: {}\n", stage.error().message);
    }

    benchmark::Shutdown();
    std::filesystem::remove(image_path);
    return 0;
}

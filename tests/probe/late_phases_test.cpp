// The page scan and the two late stages as the audit prints them: thinned page reports, its own stage labels, and
// which stages a remaining budget lets run, all on an injected clock.
#include <sstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "ntfs/directory_scope.h"
#include "ntfs/logfile_pass.h"
#include "ntfs/mft_scan.h"
#include "ntfs/volume_data.h"
#include "ntfs_builders.h"
#include "platform/random_access_reader.h"
#include "probe/probe_scan.h"
#include "probe/progress_lines.h"
#include "scan_test_volume.h"
#include "support/result_matchers.h"

namespace quillmar::probe {
namespace {

using quillmar::testing::IsOk;
using Volume = ntfs::testing::ScanTestVolume;
using namespace std::chrono_literals;

// getline drops the newline, so a text that ends in one gives no empty last element, and an empty
// text gives an empty vector.
std::vector<std::string> lines_of(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// A $MFT of record_count empty records (only record 0 is written), paged with one record per page.
class PagedMft {
public:
    // The body uses EXPECT because the ASSERT macros return from the function, which a constructor
    // does not allow.
    explicit PagedMft(std::uint64_t record_count)
        : m_volume(record_count + 64, { { 16, record_count } })
        , m_image(m_volume.image())
        , m_reader(m_image)
    {
        // The geometry comes from the image's own volume data, so the reader and the image cannot
        // disagree on cluster or record size.
        const auto data = ntfs::ntfs_volume_data(m_reader);
        EXPECT_THAT(data, IsOk());
        auto mft = ntfs::MftReader::open(ntfs::RawMftSource { &m_reader, ntfs::geometry_of(*data), 0 });
        EXPECT_THAT(mft, IsOk());
        m_mft.emplace(std::move(*mft));
    }

    // The scan with pages of page_records records and a deadline that has passed on entry or never does.
    std::string scan(std::uint32_t page_records, bool deadline_passed, ntfs::MftScanStats& stats)
    {
        // The folder, its record number 5 and the one-element scope set belong together. The
        // records are empty, so the scan must find nothing and its progress lines are the whole
        // result.
        ntfs::MftScanArgs args;
        args.context.volume_letter = 'E';
        args.context.scope_path = "E:\\Data";
        args.context.scope_frn = 5;
        args.context.scope_set = &m_scope;
        args.context.directories = &m_directories;
        args.piece_records = page_records;
        // The injected clock returns the start time on every call, so no time passes during a
        // scan. A limit of 0 s is then used up on entry, while 1 h is never reached however slow
        // the machine is.
        const auto start = std::chrono::steady_clock::time_point {};
        args.deadline = ntfs::ScanDeadline { start, deadline_passed ? 0s : 1h, [start] { return start; } };
        std::ostringstream out;
        ProgressLines progress(out);
        const auto found = ntfs::mft_page_scan(*m_mft, args, stats, progress);
        EXPECT_TRUE(found.empty());
        return out.str();
    }

private:
    // The order of these members matters: the image is made from the volume, the reader from the
    // image, and the $MFT source holds the reader's address. Moving or reordering them would leave
    // that chain pointing at something not yet built or already gone.
    ntfs::testing::TestVolume m_volume;
    ntfs::testing::ByteVector m_image;
    platform::MemoryReader m_reader;
    std::optional<ntfs::MftReader> m_mft;
    ntfs::FrnSet m_scope { 5 };
    ntfs::DirectoryMap m_directories;
};

TEST(ProbeLatePhases, PageScanPrintsOnlyTheReportsTheRuleLetThrough)
{
    struct Row {
        const char* name;
        std::uint64_t records;
        std::uint32_t page_records;
        bool deadline_passed;
        std::vector<std::string> lines;
        std::uint64_t done;
    };
    // Pages are records divided by page_records, so 72 / 8 gives 9. Steps count from 0, which
    // makes 8 the last of 9, and the print rule lets a last step through. Step 1023 of 1,024 would
    // pass as well, so the first row also holds that the scan sends no report for that page. A
    // deadline on entry leaves a single text line and a done count of 0.
    const Row rows[] = {
        { "1,024 pages: the first report only", 1024, 1, false, { "  [0/1024] MFT pagination (parent FRN) 0/1024" },
            1024 },
        { "9 pages: the first and the one before the last page", 72, 8, false,
            { "  [0/9] MFT pagination (parent FRN) 0/9", "  [8/9] MFT pagination (parent FRN) 8/9" }, 9 },
        { "deadline on entry", 72, 8, true, { "  [0/9] MFT page scan reached time limit" }, 0 },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        PagedMft mft(row.records);
        ntfs::MftScanStats stats;
        EXPECT_EQ(lines_of(mft.scan(row.page_records, row.deadline_passed, stats)), row.lines);
        EXPECT_EQ(stats.done, row.done);
        EXPECT_EQ(stats.workers, 1u);
    }
}

// One phase context on the scope of E:\Data of the small scan volume, with the audit's wording, a driven clock and
// sleeps that only move it.
class LateStages {
public:
    LateStages()
        : m_environment(probe_environment(m_volume.environment()))
    {
        // The steps build on each other: the scope is looked up through the opened volume, and the
        // context needs both.
        auto opened = m_environment.open_volume('E');
        EXPECT_THAT(opened, IsOk());
        m_opened = std::make_unique<ntfs::NtfsVolume>(std::move(*opened));
        auto scope = ntfs::build_dir_frn_map("E:\\Data", *m_opened, m_environment);
        EXPECT_THAT(scope, IsOk());
        m_scope = std::move(*scope);
        // The deadline's clock and the sleep share m_now, so a wait inside a stage moves the time
        // the deadline sees and costs no real time. Both lambdas capture this, so the object must
        // stay where it was built.
        m_context = std::make_unique<ntfs::PhaseContext>(ntfs::PhaseContext { .mft = *m_opened->mft,
            .volume = m_opened->opened,
            .letter = 'E',
            .deadline = ntfs::ScanDeadline { m_now, 1h, [this] { return m_now; } },
            .hints = nullptr,
            .scope = m_scope,
            .options = m_options,
            .path_exists = m_exists,
            .progress = m_progress,
            .stats = m_stats,
            .sleep = [this](std::chrono::nanoseconds pause) { m_now += pause; },
            .wording = m_environment.wording });
    }

    // The stages' result is dropped because only the printed text counts here. m_out is not
    // cleared, so a second call would return the first call's lines too.
    std::string run(std::chrono::nanoseconds budget, bool logfile, bool retry)
    {
        const ntfs::FrnSet skip;
        (void)ntfs::logfile_pass(*m_context, nullptr, skip, budget, logfile, retry);
        return m_out.str();
    }

private:
    Volume m_volume;
    ntfs::NtfsScanEnvironment m_environment;
    std::unique_ptr<ntfs::NtfsVolume> m_opened;
    ntfs::DirectoryScope m_scope;
    // The quick preset already has the log stage and the retry switched on; the arguments of run
    // are what vary them.
    ntfs::MftScanOptions m_options { ntfs::mft_options_folder(false) };
    // Reports every path as gone, so no candidate is dropped because a live file has its path.
    ntfs::LivePathProbe m_exists { [](const std::string&) { return false; } };
    std::ostringstream m_out;
    ProgressLines m_progress { m_out };
    ntfs::MftPhaseStats m_stats;
    std::chrono::steady_clock::time_point m_now {};
    // Declared last and so destroyed first, before the clock, streams and options it was built on.
    std::unique_ptr<ntfs::PhaseContext> m_context;
};

TEST(ProbeLatePhases, TheBudgetLeftDecidesWhichStagesAnnounceThemselves)
{
    const std::string logfile = "  [0/1] 阶段4 $LogFile 事务（刚删）\n";
    const std::string retry = "  [0/1] 阶段5 延迟 MFT 重试（缓存落盘）\n";
    struct Row {
        const char* name;
        std::chrono::nanoseconds budget;
        bool logfile;
        bool retry;
        std::string printed;
    };
    // The retry needs more than 0.2 s: exactly 200 ms still prints the log stage alone, while 1 s
    // prints both in stage order. The last row shows that the retry does not depend on the log
    // stage having run.
    const Row rows[] = {
        { "no budget: nothing", 0ns, true, true, "" },
        { "0.15 s: the log stage only", 150ms, true, true, logfile },
        { "exactly 0.2 s: the log stage only", 200ms, true, true, logfile },
        { "1 s: both", 1s, true, true, logfile + retry },
        { "the log stage switched off", 1s, false, true, retry },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A new object for each row starts with an empty output and the clock at zero.
        LateStages stages;
        EXPECT_EQ(stages.run(row.budget, row.logfile, row.retry), row.printed);
    }
}

} // namespace
} // namespace quillmar::probe

/*
 * Runs scan_ntfs_deleted_step against a scripted NTFS engine on a driven clock, so that limits of
 * many minutes can be checked to the pass. A test first schedules what the engine sends, or a
 * cancel, at fixed clock times and then calls run, which returns when the step has ended. The
 * checks read the outcome, the progress texts with their matching fractions, the clock and the
 * indexed nodes. Engine errors and a worker that ends early still give a successful outcome with
 * nothing indexed, while a cancel gives an error and a broken store throws.
 */
#include "scan/ntfs_deleted_step.h"

#include <gtest/gtest.h>

#include "scan/scan_fault.h"
#include "scan_harness.h"
#include "support/log_capture.h"

namespace quillmar::scan {
namespace {

using namespace std::chrono_literals;
using index::TaskStatus;
using testing::ScanHarness;
using testing::ScriptedNtfsEngine;

// The engine's own text is appended after the separator, so an engine that sent none leaves the
// trailing "; " in the outcome.
constexpr std::string_view no_items = "Permanently deleted: no indexable items found; ";
// As the page gets it: reworded, so trimmed.
constexpr std::string_view no_items_sent = "Permanently deleted: no indexable items found;";

struct StepFixture {
    StepFixture()
    {
        id = harness.create_task();
        harness.store_status(id, TaskStatus::Running, 0.0);
        // Must be in place before run, since the step reaches its engine through this route.
        harness.context.routes.ntfs_volume_scan = engine.route();
    }

    // virtual_roots chooses the tree: with it, entries go below "/E:/Deleted" or "/E:/Lost Path";
    // without it, below "/E" at their own path.
    foundation::AppResult<NtfsDeletedOutcome> run(std::chrono::nanoseconds limit, bool deep, bool virtual_roots = true)
    {
        return scan_ntfs_deleted_step(harness.context, id, "E:\\", limit, deep, virtual_roots);
    }

    std::vector<std::string> texts() const { return harness.events.progress_texts(); }

    ScanHarness harness;
    ScriptedNtfsEngine engine;
    std::string id;
};

bool starts_with(const std::string& text, std::string_view prefix)
{
    return text.starts_with(prefix);
}

TEST(NtfsDeletedStep, SilentEngineInQuickModeIsLeftAtTheHardDeadline)
{
    StepFixture fixture;
    const auto outcome = fixture.run(15s, false);
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->indexed, 0u);
    EXPECT_EQ(outcome->closing_text, no_items);

    const auto texts = fixture.texts();
    const auto fractions = fixture.harness.events.progress_fractions();
    ASSERT_GE(texts.size(), 3u);
    EXPECT_EQ(texts[0], "Scanning deleted files... 0.3 / 15s");
    // The first pass is at 0.35 s. The fraction runs from 0.02 to 0.18 over the limit, here about
    // 0.0237.
    EXPECT_DOUBLE_EQ(fractions[0], 0.02 + 0.16 * 0.35 / 15);
    // One text about every 350 ms, the fraction reaching 0.18 at the limit and staying there.
    const std::size_t at_limit = 15000 / 350;
    // 15000 / 350 is 42 in whole numbers. Text 42, at index 41, comes at 42 * 0.35 = 14.7 s, and
    // the next at 15.05 s is the first past the limit.
    EXPECT_TRUE(starts_with(texts[at_limit - 1], "Scanning deleted files... 14.7 / 15s"));
    EXPECT_LT(fractions[at_limit - 1], 0.18);
    EXPECT_DOUBLE_EQ(fractions[at_limit], 0.18);
    EXPECT_EQ(texts[texts.size() - 2], "Scan timed out, continuing with existing files...");
    EXPECT_EQ(texts.back(), no_items_sent);
    // Left at 75 s (the limit plus 60 s), at the first pass past it.
    EXPECT_GE(fixture.harness.driven_clock.elapsed(), 75s);
    EXPECT_LT(fixture.harness.driven_clock.elapsed(), 75s + 350ms);
    ASSERT_EQ(fixture.engine.calls().size(), 1u);
    EXPECT_EQ(fixture.engine.calls()[0].root, "E:\\");
    // The engine is told the plain limit; the extra 60 s belong to the step's own wait.
    EXPECT_EQ(fixture.engine.calls()[0].time_limit, 15s);
    EXPECT_FALSE(fixture.engine.calls()[0].deep);
}

TEST(NtfsDeletedStep, EngineTextsGoOutWithTheElapsedTime)
{
    StepFixture fixture;
    // 4.3 s lies between the passes at 4.2 s and 4.55 s, so the text shows that a message is
    // handled when it arrives and not at the next pass.
    fixture.harness.driven_clock.at(4300ms, [&] { fixture.engine.send_progress("Phase A"); });
    fixture.harness.driven_clock.at(5s, [&] { fixture.engine.send(testing::deleted_output({}, "journal empty")); });
    const auto outcome = fixture.run(15s, false);
    ASSERT_TRUE(outcome);
    const auto texts = fixture.texts();
    const auto found = std::find(texts.begin(), texts.end(), "Phase A \u00B7 4.3s");
    ASSERT_NE(found, texts.end());
    // Texts and fractions run in parallel, so the text's index finds its fraction: 0.02 + 0.16 *
    // 4.3 / 15 is about 0.0659.
    EXPECT_NEAR(fixture.harness.events.progress_fractions()[found - texts.begin()], 0.0659, 0.0001);
    EXPECT_EQ(outcome->closing_text, "Permanently deleted: no indexable items found; journal empty");
}

TEST(NtfsDeletedStep, ShortLimitCountsAsOneSecondButKeepsItsDeadline)
{
    StepFixture fixture;
    // The limit is raised to 1 s for the text and the fraction, so the first fraction is 0.02 +
    // 0.16 * 0.35 = 0.076. The wait still ends at 0.5 s + 60 s.
    const auto outcome = fixture.run(500ms, false);
    ASSERT_TRUE(outcome);
    EXPECT_EQ(fixture.texts()[0], "Scanning deleted files... 0.3 / 1s");
    EXPECT_DOUBLE_EQ(fixture.harness.events.progress_fractions()[0], 0.02 + 0.16 * 0.35);
    EXPECT_GE(fixture.harness.driven_clock.elapsed(), 60500ms);
    EXPECT_LT(fixture.harness.driven_clock.elapsed(), 60500ms + 350ms);
}

TEST(NtfsDeletedStep, DeepModeWaitsPastTheDeadlineForTheEngine)
{
    StepFixture fixture;
    // In quick mode the step would have left at 1860 s, the limit plus 60 s; at 2200 s the result
    // is still taken.
    fixture.harness.driven_clock.at(2200s, [&] {
        fixture.engine.send(testing::deleted_output({ "E:\\Data\\a.txt", "E:\\$VeskoLost\\b.bin" }, "usn text"));
    });
    const auto outcome = fixture.run(1800s, true);
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->indexed, 2u);
    const auto texts = fixture.texts();
    // The waiting text starts 300 s after the limit. The 100 s left until the result hold about
    // 286 passes, and the tolerance of 2 covers the edges.
    const auto still = std::count(texts.begin(), texts.end(), "Scan still in progress, please wait...");
    // Every pass from 2100 s to 2200 s.
    EXPECT_NEAR(static_cast<double>(still), 100.0 / 0.35, 2.0);
    EXPECT_EQ(texts.back(), "MSG|indexedDeletedItems|2|2");
    EXPECT_EQ(
        outcome->closing_text, "Permanently deleted: indexed 2 (candidates 2) (/Deleted or /Lost Path); usn text");

    const auto deleted = fixture.harness.node_at(fixture.id, "/E:/Deleted/Data/a.txt");
    ASSERT_TRUE(deleted);
    EXPECT_TRUE(deleted->deleted);
    EXPECT_EQ(deleted->inode, "100");
    EXPECT_EQ(deleted->size, 10u);
    // A path holding $VeskoLost goes below Lost Path and keeps that folder name; other entries go
    // below Deleted.
    const auto lost = fixture.harness.node_at(fixture.id, "/E:/Lost Path/$VeskoLost/b.bin");
    ASSERT_TRUE(lost);
    EXPECT_EQ(lost->inode, "101");
}

TEST(NtfsDeletedStep, OneItemSendsNoCountText)
{
    // Made before the fixture, so that it is capturing for the whole run.
    testing::LogCapture log;
    StepFixture fixture;
    fixture.harness.driven_clock.at(1s, [&] {
        auto output = testing::deleted_output({ "E:\\Data\\a.txt" }, "t");
        output.note = "MFT Audit: x";
        fixture.engine.send(std::move(output));
    });
    const auto outcome = fixture.run(15s, false, false);
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->indexed, 1u);
    // The part about /Deleted or /Lost Path is left out when there are no virtual roots.
    EXPECT_EQ(outcome->closing_text, "Permanently deleted: indexed 1 (candidates 1); t");
    // The count text needs at least two items; a single one is reported by the closing text alone.
    for (const std::string& text : fixture.texts())
        EXPECT_FALSE(starts_with(text, "MSG|indexedDeletedItems")) << text;
    // Without virtual roots an entry keeps its own tree path.
    EXPECT_TRUE(fixture.harness.node_at(fixture.id, "/E/Data/a.txt"));
    const auto lines = log.lines();
    EXPECT_NE(
        std::find(lines.begin(), lines.end(), "DEBUG vesko_lib::service::scanner: NTFS volume MFT audit: MFT Audit: x"),
        lines.end());
}

TEST(NtfsDeletedStep, EngineErrorsAreReportedAndTheStepGoesOn)
{
    // Access denied gets a fixed text with advice and drops the engine's own words, while another
    // error's message is passed on.
    const struct {
        const char* name;
        core::Error error;
        std::string text;
    } rows[] = {
        { "access denied", { core::ErrorCode::AccessDenied, "denied" },
            "Cannot access disk (Access denied): Please right-click and run Vesko as Administrator" },
        { "other error", { core::ErrorCode::Io, "read failed at 4096" }, "MSG|scanFailed|read failed at 4096" },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        StepFixture fixture;
        fixture.harness.driven_clock.at(1s, [&] { fixture.engine.send(row.error); });
        const auto outcome = fixture.run(15s, false);
        ASSERT_TRUE(outcome);
        EXPECT_EQ(outcome->indexed, 0u);
        const auto texts = fixture.texts();
        ASSERT_GE(texts.size(), 2u);
        EXPECT_EQ(texts[texts.size() - 2], row.text);
        EXPECT_EQ(texts.back(), no_items_sent);
        // An error ends the wait at once instead of running on to the deadline at 75 s.
        EXPECT_EQ(fixture.harness.driven_clock.elapsed(), 1s);
    }
}

TEST(NtfsDeletedStep, WorkerEndingWithoutAResultIsLikeNothingFound)
{
    const struct {
        const char* name;
        bool throws;
    } rows[] = { { "channel closed", false }, { "worker threw", true } };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        StepFixture fixture;
        if (row.throws) {
            // Replaces the scripted route before run. The exception must stay inside the worker:
            // the step still returns a successful, empty outcome.
            fixture.harness.context.routes.ntfs_volume_scan
                = [](ntfs::NtfsScanSender, std::string, std::chrono::nanoseconds, bool) {
                      throw std::runtime_error("engine blew up");
                  };
        } else {
            fixture.harness.driven_clock.at(2s, [&] { fixture.engine.finish(); });
        }
        const auto outcome = fixture.run(15s, false);
        ASSERT_TRUE(outcome);
        EXPECT_EQ(outcome->indexed, 0u);
        EXPECT_EQ(fixture.texts().back(), no_items_sent);
        // The throwing worker runs on real time, so only the scheduled end says when the step saw it.
        if (!row.throws) {
            EXPECT_EQ(fixture.harness.driven_clock.elapsed(), 2s);
        }
    }
}

TEST(NtfsDeletedStep, CancelEndsTheWaitEvenInDeepMode)
{
    StepFixture fixture;
    // Deep mode keeps waiting past the deadline, so the cancel must be looked for in the wait
    // itself. It is seen within one pass, at most 350 ms later.
    fixture.harness.driven_clock.at(10s, [&] { fixture.harness.control.request_cancel(fixture.id); });
    const auto outcome = fixture.run(1800s, true);
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error().kind(), foundation::AppError::Kind::Cancelled);
    EXPECT_GE(fixture.harness.driven_clock.elapsed(), 10s);
    EXPECT_LE(fixture.harness.driven_clock.elapsed(), 10s + 350ms);
    EXPECT_TRUE(fixture.harness.file_paths(fixture.id).empty());
}

TEST(NtfsDeletedStep, PoisonedStoreAtTheIndexWriteFaultsTheScan)
{
    StepFixture fixture;
    // The store breaks just before the result is sent, so everything up to then runs on a working
    // store and the index write is what meets the fault.
    fixture.harness.driven_clock.at(1s, [&] {
        fixture.harness.poison_store();
        fixture.engine.send(testing::deleted_output({ "E:\\a.txt" }));
    });
    EXPECT_THROW((void)fixture.run(15s, false), ScanFault);
}

} // namespace
} // namespace quillmar::scan

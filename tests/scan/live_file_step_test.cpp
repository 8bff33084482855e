/*
 * Calls index_live_files directly with generated E: paths and checks its progress texts, its
 * fractions, the moments at which the task record is written and the nodes it leaves. LiveFixture
 * builds its own ScanContext, so that texts reach a sink which looks up the stored task at each
 * one. A test sets up the fixture, hooks on_text if it must act in the middle of a run, calls the
 * step and then reads the sink and the harness.
 */
#include "scan/live_file_step.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "scan/scan_fault.h"
#include "scan_harness.h"
#include "support/temp_dir.h"
#include "support/test_drives.h"

namespace quillmar::scan {
namespace {

using namespace std::chrono_literals;
using index::TaskStatus;
using testing::ScanHarness;

// Records each progress text together with the task's stored message at that moment, and can act on a text.
class WatchingEvents final : public EventSink {
public:
    explicit WatchingEvents(ScanHarness& harness)
        : m_harness(harness)
    {
    }
    void emit_event(std::string_view name, const core::Json& payload) override
    {
        if (name != "scan-progress")
            return;
        const std::string text = payload.at("message").get<std::string>();
        const std::string id = payload.at("taskId").get<std::string>();
        texts.push_back(text);
        fractions.push_back(payload.at("progress").get<double>());
        // A task without a message counts as "", so an empty entry means that no text had been
        // recorded yet.
        stored.push_back(m_harness.task(id).message.value_or(""));
        // Runs last, so the three vectors already hold this text's entries when the callback
        // changes the task.
        if (on_text)
            on_text(id, text);
    }

    std::vector<std::string> texts;
    std::vector<double> fractions;
    std::vector<std::string> stored;
    std::function<void(const std::string& id, const std::string& text)> on_text;

private:
    ScanHarness& m_harness;
};

struct LiveFixture {
    LiveFixture()
        : drives({ { 'E', device.write_text("device.img", "volume"), mount.path() } })
        , context { watcher, harness.store, harness.control, harness.driven_clock, harness.context.routes }
    {
        id = harness.create_task();
        harness.store_status(id, TaskStatus::Running, 0.0);
    }

    // Index 7 gives E:\Data\f0007.txt. No such files are written to the mount folder; the step has
    // to index from the paths alone.
    std::vector<std::string> drive_paths(std::size_t count) const
    {
        std::vector<std::string> paths;
        for (std::size_t i = 0; i < count; ++i)
            paths.push_back(fmt::format("E:\\Data\\f{:04}.txt", i));
        return paths;
    }

    // Members are built in this order: drives needs both folders, watcher needs harness, and
    // context needs watcher and harness.
    testing::TempDir mount;
    testing::TempDir device;
    testing::TestDrives drives;
    ScanHarness harness;
    WatchingEvents watcher { harness };
    ScanContext context;
    std::string id;
};

TEST(LiveFileStep, IndexesInBatchesWithCountTextsAndRecordsAtTheEnd)
{
    LiveFixture fixture;
    // 1201 is two batches of 500 and a rest of 201, so the last batch is a partial one.
    ASSERT_TRUE(index_live_files(fixture.context, fixture.id, fixture.drive_paths(1201), { 0.1, 0.5 }));

    EXPECT_EQ(fixture.watcher.texts,
        (std::vector<std::string> {
            "MSG|buildingIndex|500|1201", "MSG|buildingIndex|1000|1201", "MSG|buildingIndex|1201|1201" }));
    // The step's share is mapped onto the band from 0.1 to 0.5: 500 / 1201 * 0.4 + 0.1 is about
    // 0.2665.
    EXPECT_DOUBLE_EQ(fixture.watcher.fractions[0], 0.1 + 500.0 / 1201 * 0.4);
    EXPECT_DOUBLE_EQ(fixture.watcher.fractions[2], 0.5);
    // Nothing was recorded before the last batch; after it the record holds its text.
    EXPECT_EQ(fixture.watcher.stored, (std::vector<std::string> { "", "", "" }));
    EXPECT_EQ(fixture.harness.task(fixture.id).message, "MSG|buildingIndex|1201|1201");
    EXPECT_DOUBLE_EQ(fixture.harness.task(fixture.id).progress, 0.5);

    const auto node = fixture.harness.node_at(fixture.id, "/E/Data/f0007.txt");
    ASSERT_TRUE(node);
    EXPECT_FALSE(node->deleted);
    EXPECT_TRUE(node->inode.empty());
    // The data is read through the mount folder, never through the drive form.
    EXPECT_EQ(node->recoverable_path, fixture.mount.path() + "/Data/f0007.txt");
    EXPECT_EQ(fixture.harness.file_paths(fixture.id).size(), 1201u);
}

TEST(LiveFileStep, RecordsEveryTwoThousandFiles)
{
    LiveFixture fixture;
    ASSERT_TRUE(index_live_files(fixture.context, fixture.id, fixture.drive_paths(4000), { 0.0, 1.0 }));
    ASSERT_EQ(fixture.watcher.stored.size(), 8u);
    // Entry 3 belongs to the text for 2000 files. The record is written after that text goes out,
    // so only entry 4, at 2500 files, sees it.
    EXPECT_EQ(fixture.watcher.stored[3], "");
    EXPECT_EQ(fixture.watcher.stored[4], "MSG|buildingIndex|2000|4000");
    EXPECT_EQ(fixture.watcher.stored[7], "MSG|buildingIndex|2000|4000");
    EXPECT_EQ(fixture.harness.task(fixture.id).message, "MSG|buildingIndex|4000|4000");
}

TEST(LiveFileStep, NoFilesNothingHappens)
{
    LiveFixture fixture;
    ASSERT_TRUE(index_live_files(fixture.context, fixture.id, {}, { 0.0, 1.0 }));
    EXPECT_TRUE(fixture.watcher.texts.empty());
}

TEST(LiveFileStep, PauseStopsBeforeTheNextBatchAndCancelEndsItKeepingWhatWasIndexed)
{
    LiveFixture fixture;
    fixture.watcher.on_text = [&](const std::string& id, const std::string& text) {
        if (text == "MSG|buildingIndex|500|1201") {
            fixture.harness.control.set_paused(id, true);
            // The clock takes an absolute time, hence elapsed() plus 1 s. The id is captured by
            // copy because the callback's reference is gone when this action runs.
            fixture.harness.driven_clock.at(fixture.harness.driven_clock.elapsed() + 1s,
                [&fixture, id] { fixture.harness.control.request_cancel(id); });
        }
    };
    const auto indexed = index_live_files(fixture.context, fixture.id, fixture.drive_paths(1201), { 0.0, 1.0 });
    ASSERT_FALSE(indexed);
    EXPECT_EQ(indexed.error().kind(), foundation::AppError::Kind::Cancelled);
    EXPECT_LE(fixture.harness.driven_clock.elapsed(), 1200ms);
    // The first batch stays in the index; the pause kept the second from starting.
    EXPECT_EQ(fixture.harness.file_paths(fixture.id).size(), 500u);
}

TEST(LiveFileStep, PoisonedStoreFaultsTheScan)
{
    LiveFixture fixture;
    fixture.harness.poison_store();
    // A broken store leaves the step as a thrown ScanFault, not as an error result as a cancel
    // does.
    EXPECT_THROW((void)index_live_files(fixture.context, fixture.id, fixture.drive_paths(3), { 0.0, 1.0 }), ScanFault);
}

} // namespace
} // namespace quillmar::scan

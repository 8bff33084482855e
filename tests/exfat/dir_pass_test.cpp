/*
 * Runs the directory pass and the residue scans on small exFAT images and buffers, and checks
 * which deleted items they report and which live ones they leave out. The pass takes one
 * directory's bytes at a time and adds to a shared state: found items, folder paths by first
 * cluster, and a queue of folders still to read. walk drives that queue from the root, while other
 * tests parse the root once, or scan its slack or a plain buffer, to see one step by itself.
 */
#include "exfat/dir_pass.h"

#include <functional>
#include <map>
#include <set>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "exfat/residues.h"
#include "support/exfat_image_builder.h"
#include "support/shell_command.h"
#include "support/temp_dir.h"
#include "test_tools.h"

namespace quillmar::exfat {
namespace {

using testing::ExfatImageBuilder;

using Volume = test_tools::BuiltExfatVolume;

// Breadth-first over every live folder, as the deep scan walks the tree.
ExfatDirState walk(Volume& volume, ExfatDirPassFlags flags, bool with_bitmap = true)
{
    ExfatDirState state;
    auto bitmap = load_exfat_bitmap(volume.geometry, volume.reader);
    std::optional<core::Bytes> view;
    // The view stays empty when the caller wants no bitmap or none could be loaded, and the pass
    // then runs without allocation data.
    if (with_bitmap && bitmap)
        view = core::Bytes(*bitmap);
    state.dir_queue.push_back({ volume.geometry.root_cluster, "X:\\" });
    std::set<std::uint32_t> visited;
    while (!state.dir_queue.empty()) {
        // next is a copy, because pop_front destroys the element it came from.
        const auto next = state.dir_queue.front();
        state.dir_queue.pop_front();
        // Two entries can name the same first cluster, and a damaged folder can point back at its
        // parent; without this check such a loop would keep the queue filled for good.
        if (!visited.insert(next.first_cluster).second)
            continue;
        const auto data = read_exfat_dir_data(volume.geometry, volume.reader, next.first_cluster);
        if (data)
            parse_exfat_dir_entries(*data, next.path, std::nullopt, volume.geometry, volume.reader, view, state, flags);
    }
    return state;
}

using quillmar::testing::shell_output;

ExfatImageBuilder sample_volume()
{
    // The root takes two clusters, so Docs, the first thing added, starts two clusters after it.
    // The second flag of a file marks it as deleted: old photo.jpg is, report.pdf is not.
    ExfatImageBuilder builder({ .cluster_count = 400, .root_clusters = 2 });
    std::uint32_t const root = builder.root_cluster();
    const auto docs = builder.add_folder(root, "Docs", 2);
    builder.add_file(root, "notes.txt", "keep these notes\n");
    builder.add_file(root, "old photo.jpg", "\xFF\xD8\xFF\xE0 not much of a jpeg", { false, true });
    builder.add_file(docs.first_cluster, "report.pdf", std::string(1500, 'r'), { false, false });
    // The 30 characters fill two name entries of 15 exactly, so no zero padding follows the name.
    builder.add_file(docs.first_cluster, "a much longer deleted name.txt", "deleted words\n", { true, true });
    const auto gone = builder.add_folder(root, "Gone", 1, true);
    builder.add_file(gone.first_cluster, "inner.txt", "inner\n", { true, true });
    return builder;
}

TEST(ExfatDirPass, FindsWhatTheReferenceListsAsDeletedAndNoLiveFile)
{
    auto builder = sample_volume();
    testing::TempDir dir;
    std::string const path = dir.path() + "/sample.img";
    builder.write_to(path);
    // The tool's output is thrown away and its exit status printed instead, so 0 means the image
    // is consistent. A comparison with fls would mean little on an image that is not, hence the
    // hard stop.
    ASSERT_EQ(shell_output("fsck.exfat -n '" + path + "' >/dev/null 2>&1; echo $?").text, "0\n");

    Volume volume(builder);
    const auto state = walk(volume, {});
    std::set<std::string> found;
    for (const auto& item : state.found.items) {
        // substr(3) cuts the drive prefix, as fls lists paths from the root.
        if (item.status == ExfatItemStatus::Del && item.named)
            found.insert(item.path.substr(3));
    }
    // fls prints "r/r * 43:<tab>Docs/name" for deleted entries.
    std::string const listing = shell_output("fls -r -d -p -f exfat '" + path + "'").text;
    std::size_t lines = 0;
    // The last line may lack a newline: end is then npos, substr runs to the end of the text, and
    // at is set to its size to end the loop.
    for (std::size_t at = 0; at < listing.size();) {
        const auto end = listing.find('\n', at);
        std::string const line = listing.substr(at, end - at);
        at = end == std::string::npos ? listing.size() : end + 1;
        const auto tab = line.find('\t');
        if (tab == std::string::npos)
            continue;
        std::string name = line.substr(tab + 1);
        for (char& c : name)
            c = c == '/' ? '\\' : c;
        // Lines in Gone are counted although they are not compared. The count shows that fls gave
        // a real listing; with no output the loop would check nothing and pass.
        ++lines;
        if (name.starts_with("Gone\\"))
            continue; // inside a deleted folder: the deep scan's later passes reach it
        EXPECT_TRUE(found.contains(name)) << name;
    }
    EXPECT_GE(lines, 3u);
    for (const auto& item : state.found.items) {
        EXPECT_NE(item.name, "notes.txt");
        EXPECT_NE(item.name, "report.pdf");
    }
    EXPECT_TRUE(state.dir_paths.contains(builder.root_cluster() + 2)); // Docs
}

TEST(ExfatDirPass, LiveFileOnAFreeClusterIsBrokenOnlyWhenNotStrictWithABitmap)
{
    ExfatImageBuilder builder({ .cluster_count = 100 });
    const auto file = builder.add_file(builder.root_cluster(), "live.bin", "live data");
    // The entry stays live while the bitmap calls its cluster free, a contradiction that shows
    // only when there is a bitmap to compare with.
    builder.set_bitmap_bit(file.first_cluster, false);
    Volume volume(builder);
    auto count_broken = [](const ExfatDirState& state) {
        return std::count_if(state.found.items.begin(), state.found.items.end(), [](const ExfatFoundItem& item) {
            return item.status == ExfatItemStatus::Broken && item.name == "live.bin";
        });
    };
    EXPECT_EQ(count_broken(walk(volume, {})), 1);
    EXPECT_EQ(count_broken(walk(volume, { .strict = true })), 0);
    EXPECT_EQ(count_broken(walk(volume, {}, false)), 0);
}

TEST(ExfatDirPass, DeletedFolderIsMappedAndQueuedOnlyInStrictMode)
{
    ExfatImageBuilder builder({ .cluster_count = 100 });
    const auto gone = builder.add_folder(builder.root_cluster(), "Gone", 1, true);
    builder.add_file(gone.first_cluster, "inner.txt", "inner\n");
    Volume volume(builder);
    const auto data = read_exfat_dir_data(volume.geometry, volume.reader, volume.geometry.root_cluster).value();
    for (const bool strict : { false, true }) {
        SCOPED_TRACE(strict);
        // Both modes parse the same bytes into a fresh state, so a difference in the queue comes
        // from the flag alone. The folder's path is recorded either way.
        ExfatDirState state;
        parse_exfat_dir_entries(
            data, "X:\\", std::nullopt, volume.geometry, volume.reader, std::nullopt, state, { .strict = strict });
        EXPECT_EQ(state.dir_paths.at(gone.first_cluster), "X:\\Gone");
        EXPECT_EQ(state.dir_queue.size(), strict ? 1u : 0u);
    }
}

TEST(ExfatDirPass, ResiduesNeverReportLiveEntrySets)
{
    // Five 96-byte sets fill a 512-byte cluster, so sets after the first cluster follow a zero gap.
    ExfatImageBuilder builder({ .cluster_count = 100, .root_clusters = 4 });
    const auto live = builder.add_file(builder.root_cluster(), "live one.txt", "alive\n");
    builder.add_file(builder.root_cluster(), "empty live.txt", ""); // no cluster of its own to recognise it by
    builder.add_file(builder.root_cluster(), "dead one.txt", "dead\n", { true, true });
    // Live files are recognised by first cluster, since residue could carry their data under
    // another name.
    std::set<std::uint32_t> live_clusters { live.first_cluster };
    // With the three files above these make fifteen sets, which at five a cluster need at least
    // three clusters, so the scan has to cross more than one gap.
    for (int i = 0; i < 12; ++i)
        live_clusters.insert(
            builder.add_file(builder.root_cluster(), fmt::format("more{}.txt", i), "more\n").first_cluster);
    Volume volume(builder);
    ExfatDirState state;
    const auto data = read_exfat_dir_data(volume.geometry, volume.reader, volume.geometry.root_cluster).value();
    parse_exfat_dir_entries(
        data, "X:\\", std::nullopt, volume.geometry, volume.reader, std::nullopt, state, { .slack_scan = true });
    // Without this a scan that finds nothing at all would pass.
    bool saw_dead = false;
    for (const auto& item : state.found.items) {
        EXPECT_FALSE(live_clusters.contains(item.first_cluster)) << item.path;
        EXPECT_NE(item.path, "X:\\empty live.txt");
        saw_dead = saw_dead || item.name == "dead one.txt";
    }
    EXPECT_TRUE(saw_dead);
}

// The export zeros what lies past a file's valid data length, so every route that turns a stream into an item
// carries it along.
TEST(ExfatDirPass, ItemsKeepTheirStreamsValidDataLength)
{
    ExfatImageBuilder builder({ .cluster_count = 100 });
    const auto grown
        = builder.add_file(builder.root_cluster(), "grown.log", std::string(1300, 'g'), { true, true, 700 });
    builder.add_file(builder.root_cluster(), "whole.log", std::string(300, 'w'), { true, true });
    Volume volume(builder);
    std::map<std::string, std::optional<std::uint64_t>> from_walk;
    for (const auto& item : walk(volume, {}).found.items)
        from_walk[item.name] = item.valid_size;
    EXPECT_EQ(from_walk.at("grown.log"), 700u);
    EXPECT_EQ(from_walk.at("whole.log"), 300u);

    ExfatFoundItems slack;
    scan_directory_slack(
        volume.geometry, volume.reader, volume.geometry.root_cluster, { "X:\\", std::nullopt, slack }, {});
    std::map<std::string, std::optional<std::uint64_t>> from_slack;
    for (const auto& item : slack.items)
        from_slack[item.name] = item.valid_size;
    EXPECT_EQ(from_slack.at("grown.log"), 700u);
    // The same stream comes up twice in the slack scan, once under its file name and once under a
    // name made from its cluster, and both items carry the 700.
    EXPECT_EQ(from_slack.at(fmt::format("STREAM_{:08}_NC", grown.first_cluster)), 700u);
}

TEST(ExfatResidues, SlackRerunsAddNoTruncatedNames)
{
    ExfatImageBuilder builder({ .cluster_count = 100 });
    builder.add_file(builder.root_cluster(), "report.pdf", std::string(600, 'p'), { true, true });
    builder.add_file(builder.root_cluster(), "a name over two entries.txt", "two\n", { true, true });
    // Another name a second time at an odd offset, beside its own stream.
    auto odd = ExfatImageBuilder::entry_set("odd name.txt", 40, 7, false, false, true);
    // 301 is odd, so the characters here straddle the 16-bit units of a read that starts at an
    // even offset. The 96-byte set ends before 397, inside the first 512-byte cluster.
    builder.write_in_cluster(builder.root_cluster(), 301, odd);
    Volume volume(builder);
    ExfatFoundItems found;
    scan_directory_slack(
        volume.geometry, volume.reader, volume.geometry.root_cluster, { "X:\\", std::nullopt, found }, {});
    std::set<std::string> names;
    bool odd_found = false;
    for (const auto& item : found.items) {
        names.insert(item.name);
        odd_found = odd_found || (item.first_cluster == 40 && item.name.ends_with("odd name.txt"));
    }
    EXPECT_TRUE(names.contains("STREAM_00000040"));
    EXPECT_TRUE(names.contains("report.pdf"));
    EXPECT_TRUE(names.contains("a name over two entries.txt"));
    EXPECT_TRUE(odd_found);
    // A rerun that starts late in a name would see just its tail, eport.pdf or port.pdf. One that
    // starts early would take the name entry's type byte 0x41 and the zero after it for the letter
    // A and give Areport.pdf.
    for (const std::string& name : names) {
        EXPECT_NE(name, "eport.pdf");
        EXPECT_NE(name, "port.pdf");
        EXPECT_NE(name, "dd name.txt");
        EXPECT_NE(name, "Areport.pdf");
    }
}

// The reruns grow with the square of the cluster size; a pass whose deadline has passed skips the rest of them.
TEST(ExfatResidues, SlackRerunsStopWhenThePassMustStop)
{
    ExfatImageBuilder builder({ .cluster_count = 100 });
    builder.add_file(builder.root_cluster(), "report.pdf", std::string(600, 'p'), { true, true });
    // A name at an odd offset, beside its own stream: only a rerun of the other parity sees it.
    auto odd = ExfatImageBuilder::entry_set("odd name.txt", 40, 7, false, false, true);
    builder.write_in_cluster(builder.root_cluster(), 301, odd);
    Volume volume(builder);
    const auto names_with = [&](const ExfatStopTest& stop, int& asked) {
        ExfatFoundItems found;
        // Counts each question before answering it. An empty stop test is false and is not called,
        // so the scan then runs to its end.
        const ExfatStopTest counted = [&] {
            ++asked;
            return stop && stop();
        };
        scan_directory_slack(
            volume.geometry, volume.reader, volume.geometry.root_cluster, { "X:\\", std::nullopt, found }, counted);
        std::set<std::string> names;
        for (const auto& item : found.items)
            names.insert(item.name);
        return names;
    };
    const auto has_odd_name = [](const std::set<std::string>& names) {
        return std::any_of(
            names.begin(), names.end(), [](const std::string& name) { return name.ends_with("odd name.txt"); });
    };
    int asked_never = 0;
    const auto all = names_with({}, asked_never);
    EXPECT_TRUE(all.contains("report.pdf"));
    EXPECT_TRUE(has_odd_name(all));
    EXPECT_GT(asked_never, 1);

    int asked_now = 0;
    const auto stopped = names_with([] { return true; }, asked_now);
    // One yes is final: the scan does not ask again. What it found without the reruns stays, so
    // report.pdf is there, and the odd name, which needs a rerun, is not.
    EXPECT_EQ(asked_now, 1);
    EXPECT_TRUE(stopped.contains("report.pdf"));
    EXPECT_FALSE(has_odd_name(stopped));
}

TEST(ExfatResidues, SlackPairsEachNameWithItsOwnStream)
{
    ExfatImageBuilder builder({ .cluster_count = 100 });
    builder.add_file(builder.root_cluster(), "first.txt", "first\n", { true, true });
    builder.add_file(builder.root_cluster(), "second.txt", "second\n", { true, true });
    auto odd = ExfatImageBuilder::entry_set("odd name.txt", 40, 7, false, false, true);
    builder.write_in_cluster(builder.root_cluster(), 301, odd);
    Volume volume(builder);
    const auto slack = [&] {
        ExfatFoundItems found;
        scan_directory_slack(
            volume.geometry, volume.reader, volume.geometry.root_cluster, { "X:\\", std::nullopt, found });
        // A set of clusters per name brings a wrong pairing to light: a name joined to its
        // neighbour's stream as well would have two.
        std::map<std::string, std::set<std::uint32_t>> clusters;
        for (const auto& item : found.items)
            clusters[item.name].insert(item.first_cluster);
        return clusters;
    };
    const auto all = slack();
    ASSERT_TRUE(all.contains("first.txt"));
    ASSERT_TRUE(all.contains("second.txt"));
    EXPECT_EQ(all.at("first.txt").size(), 1u); // never the next file's data
    EXPECT_EQ(all.at("second.txt").size(), 1u);
    EXPECT_NE(all.at("first.txt"), all.at("second.txt"));
}

TEST(ExfatDirPass, AFirstNameEntryIsNoFileOfItsOwn)
{
    ExfatImageBuilder builder({ .cluster_count = 100 });
    builder.add_file(builder.root_cluster(), "a deleted name over three entries.txt", "words\n", { true, true });
    Volume volume(builder);
    const auto state = walk(volume, {});
    for (const auto& item : state.found.items) {
        // This is the 15 characters that the first name entry holds; the whole name has 37, split
        // as 15, 15 and 7.
        EXPECT_NE(item.name, "a deleted name ");
        EXPECT_TRUE(item.name == "a deleted name over three entries.txt" || item.name.starts_with("STREAM_"))
            << item.name;
    }
}

TEST(ExfatResidues, SlackOfALargeMostlyEmptyClusterStaysCheap)
{
    // 128 KiB clusters: a few sets at the start, the rest zero; the reruns must not visit every zero offset.
    ExfatImageBuilder builder({ .sector_shift = 9, .cluster_shift = 8, .cluster_count = 8, .root_clusters = 1 });
    builder.add_file(builder.root_cluster(), "kept.txt", "kept\n");
    builder.add_file(builder.root_cluster(), "dropped.txt", "dropped\n", { true, true });
    Volume volume(builder);
    ExfatFoundItems found;
    scan_directory_slack(
        volume.geometry, volume.reader, volume.geometry.root_cluster, { "X:\\", std::nullopt, found }, {});
    bool dropped = false;
    for (const auto& item : found.items)
        dropped = dropped || item.name == "dropped.txt";
    EXPECT_TRUE(dropped);
}

// A deleted set inside the span of another that the walk from offset 0 steps over whole is found by the walks from
// the other start offsets, however early they fall into step with that walk.
TEST(ExfatResidues, OtherStartOffsetsFindSetsInsideAnotherSetsSpan)
{
    std::vector<std::uint8_t> buffer(4096, 0);
    auto outer = ExfatImageBuilder::entry_set("outer.txt", 300, 10, false, false, true);
    // The file entry and 18 more make 19, and 19 times 32 is 608, so a walk from 0 resumes there,
    // past the inner set at 203. As 203 is 6 times 32 plus 11, steps of 32 bytes reach it from
    // start offset 11.
    outer[1] = 18; // claims 608 bytes
    std::copy(outer.begin(), outer.end(), buffer.begin());
    const auto inner = ExfatImageBuilder::entry_set("inner.txt", 400, 20, false, false, true);
    std::copy(inner.begin(), inner.end(), buffer.begin() + 203);
    ExfatGeometry geometry;
    geometry.cluster_count = 1000;
    for (const bool phased : { false, true }) {
        SCOPED_TRACE(phased);
        ExfatFoundItems found;
        scan_buffer_entry_sets(buffer, { "X:\\", std::nullopt, found }, geometry, { true, phased, false });
        const bool inner_found = std::any_of(found.items.begin(), found.items.end(),
            [](const ExfatFoundItem& item) { return item.path == "X:\\inner.txt" && item.first_cluster == 400; });
        EXPECT_EQ(inner_found, phased);
    }
}

TEST(ExfatResidues, BufferScansTable)
{
    std::vector<std::uint8_t> buffer(4096, 0);
    const auto gone = ExfatImageBuilder::entry_set("moved.txt", 300, 10, false, false, true);
    // 7 is off the 32-byte grid, so the plain scan below misses the set, while the phased and the
    // bytewise scans find it.
    std::copy(gone.begin(), gone.end(), buffer.begin() + 7);
    ExfatGeometry geometry;
    geometry.cluster_count = 1000;
    auto scan = [&](ExfatBufferScanFlags flags) {
        ExfatFoundItems found;
        scan_buffer_entry_sets(buffer, { "X:\\", std::nullopt, found }, geometry, flags);
        return found.items.size();
    };
    EXPECT_GE(scan({ .exhaustive = true, .phased = true }), 1u);
    EXPECT_EQ(scan({ .exhaustive = false, .phased = false }), 0u);
    ExfatFoundItems bytewise;
    scan_buffer_residues_bytewise(buffer, { "X:\\", std::nullopt, bytewise });
    EXPECT_GE(bytewise.items.size(), 1u);

    EXPECT_EQ(extract_utf16_runs(std::vector<std::uint8_t> { 'a', 0, 'b', 0, '.', 0, 't', 0, 'x', 0, 't', 0, 0, 0 }),
        std::vector<std::string> { "ab.txt" });
    // The bytes spell Résumé.doc. Its two é lie outside ASCII, and the expected answer is no run
    // at all, not the plain pieces between them.
    EXPECT_TRUE(extract_utf16_runs(std::vector<std::uint8_t> { 'R', 0, 0xE9, 0, 's', 0, 'u', 0, 'm', 0, 0xE9, 0, '.', 0,
                                       'd', 0, 'o', 0, 'c', 0, 0, 0 })
                    .empty());

    std::vector<std::uint8_t> stream(64, 0);
    stream[0] = 0x40;
    // Flag byte 0x03 says that an allocation is possible and that the clusters are contiguous with
    // no FAT chain; the expected name ends in _NC. The length is left at 0, and an item comes out
    // all the same.
    stream[1] = 0x03;
    stream[21] = 0x01; // cluster 256 + 244
    stream[20] = 0xF4;
    ExfatFoundItems streams;
    scan_stream_residues(stream, { "X:\\", std::nullopt, streams });
    ASSERT_EQ(streams.items.size(), 1u);
    EXPECT_EQ(streams.items[0].name, "STREAM_00000500_NC");
    EXPECT_EQ(streams.items[0].status, ExfatItemStatus::Coil);
    // Items and keys both go, so the next scan starts afresh and its empty result is down to
    // cluster 500 being live.
    streams.items.clear();
    streams.keys.clear();
    streams.add_live_data(500, {});
    scan_stream_residues(stream, { "X:\\", std::nullopt, streams });
    EXPECT_TRUE(streams.items.empty());

    std::vector<ExfatFoundItem> items(4999);
    // The limit is inclusive: 4999 items are below it and 5000 reach it.
    EXPECT_FALSE(deep_pass_item_limit_reached(items));
    items.emplace_back();
    EXPECT_TRUE(deep_pass_item_limit_reached(items));
}

} // namespace
} // namespace quillmar::exfat

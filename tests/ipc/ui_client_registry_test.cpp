/*
 * Covers the text file that lists UI client ids: parsing it, writing it back, pruning dead ids and
 * updating it from several threads. The file tests work in a temporary folder and read the result
 * back from disk. Pruning is tried on a plain list with a made-up liveness check.
 */
#include "ipc/ui_client_registry.h"

#include <filesystem>
#include <thread>

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace quillmar::ipc {
namespace {

using testing::TempDir;

TEST(UiClientRegistry, ParsesOnlyDecimalIdsPerLine)
{
    struct Row {
        const char* name;
        std::string_view text;
        std::vector<std::uint32_t> ids;
    };
    // A line counts when it is one decimal number that fits 32 bits, with blanks around it and a
    // single plus sign allowed. 4294967296 is one too large and is dropped, while the lines before
    // it are kept.
    const Row rows[] = {
        { "mixed lines", "123\r\n  x  \n+456\n\n4294967296", { 123, 456 } },
        { "blanks around ids", " 7 \n\t8\r", { 7, 8 } },
        { "largest id", "4294967295", { 4'294'967'295U } },
        { "signs and suffixes", "-5\n++1\n+\n12a\n1 2\n0x10", {} },
        { "empty", "", {} },
        { "trailing newline", "1\n2\n", { 1, 2 } },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(parse_ui_clients(row.text), row.ids);
    }
}

TEST(UiClientRegistry, WritesJoinedIdsAndRemovesAnEmptyFile)
{
    TempDir temp;
    const std::filesystem::path file = std::filesystem::path(temp.path()) / "app" / "service_ui_clients.txt";
    // Neither the file nor its app folder exists yet: reading gives an empty list, and the write
    // below has to create the folder.
    EXPECT_TRUE(read_ui_clients(file).empty());
    write_ui_clients(file, { 10, 20 });
    EXPECT_EQ(temp.read_file("app/service_ui_clients.txt"), (std::vector<std::uint8_t> { '1', '0', '\n', '2', '0' }));
    EXPECT_EQ(read_ui_clients(file), (std::vector<std::uint32_t> { 10, 20 }));
    write_ui_clients(file, {});
    EXPECT_FALSE(std::filesystem::exists(file));
    // Pruning keeps order and duplicates, so 2 stays twice.
    EXPECT_EQ(prune_dead_ui_clients({ 1, 2, 3, 2 }, [](std::uint32_t id) { return id != 3; }),
        (std::vector<std::uint32_t> { 1, 2, 2 }));
}

TEST(UiClientRegistry, ConcurrentUpdatesLoseNoId)
{
    TempDir temp;
    const std::filesystem::path file = std::filesystem::path(temp.path()) / "service_ui_clients.txt";
    constexpr std::uint32_t per_thread = 40;
    std::vector<std::thread> threads;
    for (std::uint32_t t = 0; t < 3; ++t)
        threads.emplace_back([&, t] {
            // Ids are distinct across threads (0 to 39, 1000 to 1039, 2000 to 2039), so an update
            // overwritten by another thread shows as a count below 120.
            for (std::uint32_t i = 0; i < per_thread; ++i)
                (void)update_ui_clients(file, [&](std::vector<std::uint32_t>& ids) { ids.push_back(t * 1000 + i); });
        });
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(read_ui_clients(file).size(), 3 * per_thread);
}

} // namespace
} // namespace quillmar::ipc

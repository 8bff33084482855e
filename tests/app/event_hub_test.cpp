// The bridge's event hub: what each stream reads, names that are no UTF-8, and the limit on streams read at once.
#include "app/bridge/event_hub.h"

#include <future>

#include <gtest/gtest.h>

namespace quillmar::app {
namespace {

using namespace std::chrono_literals;

std::vector<std::uint64_t> ids_of(const StreamRead& read)
{
    std::vector<std::uint64_t> ids;
    for (const auto& event : read.events)
        ids.push_back(event.id);
    return ids;
}

TEST(EventHub, OpeningPastTheLimitEndsTheOldestStreamEvenWhileItWaits)
{
    EventHub hub(16, 2);
    const std::uint64_t oldest = hub.open_stream();
    const std::uint64_t middle = hub.open_stream();
    auto waiting = std::async(std::launch::async, [&] { return hub.read_stream(oldest, hub.next_id(), 60s); });
    ASSERT_EQ(waiting.wait_for(50ms), std::future_status::timeout);

    const std::uint64_t newest = hub.open_stream();
    ASSERT_EQ(waiting.wait_for(10s), std::future_status::ready);
    EXPECT_TRUE(waiting.get().ended);
    EXPECT_EQ(hub.open_streams(), 2U);

    hub.emit_event("task-status", core::Json::object());
    EXPECT_TRUE(hub.read_stream(oldest, 1, 0ms).ended) << "an ended stream stays ended";
    for (const std::uint64_t stream : { middle, newest }) {
        const StreamRead read = hub.read_stream(stream, 1, 0ms);
        EXPECT_FALSE(read.ended);
        EXPECT_EQ(ids_of(read), std::vector<std::uint64_t> { 1 });
    }

    // A stream closed by its peer leaves room: the next one ends nobody.
    hub.close_stream(oldest);
    hub.close_stream(middle);
    const std::uint64_t fourth = hub.open_stream();
    EXPECT_FALSE(hub.read_stream(newest, 2, 0ms).ended);
    EXPECT_EQ(hub.open_streams(), 2U);

    hub.close();
    EXPECT_TRUE(hub.read_stream(fourth, 2, 60s).ended);
}

// A recovery job reports the name of the file it copies, and a Linux name may hold any bytes.
TEST(EventHub, AnEventNamingAFileThatIsNotUtf8GoesOutWithAReplacementCharacter)
{
    EventHub hub(16, 2);
    const std::uint64_t stream = hub.open_stream();
    hub.emit_event("recover-progress", core::Json { { "currentName", "bad\xff.txt" }, { "done", 1 } });
    const StreamRead read = hub.read_stream(stream, 1, 0ms);
    ASSERT_EQ(read.events.size(), 1U);
    EXPECT_EQ(read.events[0].data,
        std::string(R"({"event":"recover-progress","payload":{"currentName":"bad)") + "\uFFFD" + R"(.txt","done":1}})");
}

} // namespace
} // namespace quillmar::app

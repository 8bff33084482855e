/*
 * Checks which steps of a counted scan reach the output, first through the print function and then
 * through the sink that the scan reports to. Both thin counted steps by the same rule, while the
 * sink prints plain texts each time.
 */
#include "probe/progress_lines.h"

#include <sstream>

#include <gtest/gtest.h>

namespace quillmar::probe {
namespace {

// A new stream for each step makes non-empty output mean that this very step printed.
std::vector<std::uint64_t> printed_steps(std::uint64_t total)
{
    std::vector<std::uint64_t> printed;
    for (std::uint64_t step = 0; step < total; ++step) {
        std::ostringstream out;
        print_progress_line(out, step, total, "t");
        if (!out.str().empty())
            printed.push_back(step);
    }
    return printed;
}

TEST(ProbeProgressLines, PrintsEveryFiveThousandthStepAndTheLast)
{
    // With a total of 1, step 0 is both the first and the last.
    EXPECT_EQ(printed_steps(20000), (std::vector<std::uint64_t> { 0, 5000, 10000, 15000, 19999 }));
    EXPECT_EQ(printed_steps(8), (std::vector<std::uint64_t> { 0, 7 }));
    EXPECT_EQ(printed_steps(1), (std::vector<std::uint64_t> { 0 }));
}

TEST(ProbeProgressLines, WritesStepTotalAndText)
{
    struct Row {
        const char* name;
        std::uint64_t step;
        std::uint64_t total;
        std::string expected;
    };
    // Adding 1 to the largest step would wrap to 0 and match the total of 0, as if it were the
    // last step.
    const Row rows[] = {
        { "a text", 0, 1, "  [0/1] Locating directory...\n" },
        { "the last step", 7, 8, "  [7/8] Locating directory...\n" },
        { "a middle step", 6, 8, "" },
        { "a total of 0", 3, 0, "" },
        { "the largest step does not wrap", ~std::uint64_t { 0 }, 0, "" },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::ostringstream out;
        print_progress_line(out, row.step, row.total, "Locating directory...");
        EXPECT_EQ(out.str(), row.expected);
    }
}

TEST(ProbeProgressLines, SinkPrintsTextsAlwaysAndCountedReportsByTheRule)
{
    std::ostringstream out;
    ProgressLines sink(out);
    // The fraction 0.75 is not shown; a text prints as step 0 of 1.
    sink.emit_scan_progress(0.75, "Phase 1a");
    sink.emit_scan_step(6, 8, "skipped");
    sink.emit_scan_step(8, 9, "MFT pagination (parent FRN) 8/9");
    EXPECT_EQ(out.str(), "  [0/1] Phase 1a\n  [8/9] MFT pagination (parent FRN) 8/9\n");
}

} // namespace
} // namespace quillmar::probe

#include "ntfs/export_entry.h"

#include <stdexcept>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/log_capture.h"
#include "support/result_matchers.h"

namespace quillmar::ntfs {
namespace {

using quillmar::testing::IsErrorWith;
using quillmar::testing::IsOk;

struct Calls {
    std::vector<std::string> routes;
    NtfsExportRoute record(std::string name, core::Result<void> result)
    {
        return [this, name, result](char letter, std::uint64_t record, const std::string& destination) {
            routes.push_back(name + " " + letter + " " + std::to_string(record) + " " + destination);
            return result;
        };
    }
};

TEST(ExportEntry, ElevatedProcessNeverAsksTheService)
{
    Calls calls;
    const NtfsExportRoutes routes { [] { return true; }, calls.record("service", {}), calls.record("local", {}) };
    EXPECT_THAT(export_ntfs_deleted_file('e', 42, "/tmp/out", routes), IsOk());
    EXPECT_EQ(calls.routes, (std::vector<std::string> { "local e 42 /tmp/out" }));
}

TEST(ExportEntry, ServiceSuccessEndsTheExport)
{
    Calls calls;
    const NtfsExportRoutes routes { [] { return false; }, calls.record("service", {}), calls.record("local", {}) };
    EXPECT_THAT(export_ntfs_deleted_file('E', 7, "/x", routes), IsOk());
    EXPECT_EQ(calls.routes, (std::vector<std::string> { "service E 7 /x" }));
}

TEST(ExportEntry, ServiceFailureIsLoggedAndLocalRunsWithSameArguments)
{
    quillmar::testing::LogCapture log;
    Calls calls;
    const NtfsExportRoutes routes { [] { return false; },
        calls.record("service", core::fail(core::ErrorCode::Io, "pipe closed")),
        calls.record("local", core::fail(core::ErrorCode::Corrupt, "File data length is 0")) };
    EXPECT_THAT(
        export_ntfs_deleted_file('E', 7, "/x", routes), IsErrorWith(core::ErrorCode::Corrupt, "File data length is 0"));
    EXPECT_EQ(calls.routes, (std::vector<std::string> { "service E 7 /x", "local E 7 /x" }));
    EXPECT_THAT(log.lines(),
        ::testing::ElementsAre("DEBUG vesko_lib::engine::windows::ntfs_deleted: service NTFS export "
                               "unavailable, trying local: pipe closed"));
}

TEST(ExportEntry, ExceptionBecomesExportError)
{
    const NtfsExportRoutes routes { [] { return true; }, {},
        [](char, std::uint64_t, const std::string&) -> core::Result<void> { throw std::runtime_error("boom"); } };
    EXPECT_THAT(
        export_ntfs_deleted_file('E', 7, "/x", routes), IsErrorWith(core::ErrorCode::Io, "NTFS export exception"));
}

} // namespace
} // namespace quillmar::ntfs

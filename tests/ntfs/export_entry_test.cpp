/*
 * Checks how an NTFS export chooses between the service and the local reader. A table drives a
 * fake route through the elevated, service success and service failure cases and compares the
 * requests, the result and the log. No drive exists in the test, so a local run shows itself by
 * its Io error. A second test makes the service call throw.
 */
#include "ntfs/export_entry.h"

#include <optional>
#include <stdexcept>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/empty_drive_table.h"
#include "support/fake_export_route.h"
#include "support/log_capture.h"
#include "support/result_matchers.h"

namespace quillmar::ntfs {
namespace {

using quillmar::testing::IsErrorWith;
using quillmar::testing::IsOk;

// The local export reads the letter's volume; with no drive E: its error says so.
constexpr const char* local_error = "\\\\.\\E:: no drive E:";

TEST(ExportEntry, ServiceFirstWhenNotElevatedThenLocal)
{
    const quillmar::testing::EmptyDriveTable drives;
    // service_asked and local_ran are separate because a failed service call leads to both.
    struct Row {
        const char* name;
        bool elevated;
        std::optional<const char*> service_error;
        bool service_asked;
        bool local_ran;
        std::vector<std::string> log;
    };
    const Row rows[] = {
        { "elevated process never asks the service", true, std::nullopt, false, true, {} },
        { "service success ends the export", false, std::nullopt, true, false, {} },
        { "service failure is logged and local runs", false, "pipe closed", true, true,
            { "DEBUG vesko_lib::engine::windows::ntfs_deleted: service NTFS export unavailable, trying local: pipe "
              "closed" } },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        quillmar::testing::FakeExportRoute fake;
        fake.elevated = row.elevated;
        // With no service_error the fake keeps its default answer, which row two expects to be a
        // success.
        if (row.service_error)
            fake.answer = core::fail(core::ErrorCode::Io, *row.service_error);
        quillmar::testing::LogCapture log;
        // The letter goes in as 'e' and the request must carry "E".
        const auto result = export_ntfs_deleted_file('e', 7, "/x", fake.route());
        if (row.service_asked)
            EXPECT_THAT(
                fake.requests(), ::testing::ElementsAre(ipc::IpcRequest(ipc::ExportNtfsFrnRequest { "E", 7, "/x" })));
        else
            EXPECT_TRUE(fake.requests().empty());
        if (row.local_ran)
            EXPECT_THAT(result, IsErrorWith(core::ErrorCode::Io, local_error));
        else
            EXPECT_THAT(result, IsOk());
        EXPECT_EQ(log.lines(), row.log);
    }
}

TEST(ExportEntry, ExceptionBecomesExportError)
{
    // Reports a process that is not elevated, since an elevated one never reaches the throwing
    // call.
    const ipc::ExportRoute throwing(
        [] { return false; }, [](const ipc::IpcRequest&) -> core::Result<void> { throw std::runtime_error("boom"); });
    EXPECT_THAT(
        export_ntfs_deleted_file('E', 7, "/x", throwing), IsErrorWith(core::ErrorCode::Io, "NTFS export exception"));
}

} // namespace
} // namespace quillmar::ntfs

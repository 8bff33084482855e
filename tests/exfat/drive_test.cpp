// The exFAT export on a drive letter through the program's default route: not elevated, the service is asked.
#include <gtest/gtest.h>

#include "exfat/export.h"
#include "ipc/export_route.h"
#include "ipc/messages.h"
#include "support/result_matchers.h"
#include "support/service_link_scope.h"

namespace quillmar::exfat {
namespace {

using quillmar::testing::IsOk;

TEST(ExfatDrive, DefaultExportAsksTheServiceWhenNotElevated)
{
    quillmar::testing::ServiceLinkScope link;
    const std::string exfat_destination = link.folder() + "/out/exfat.txt";
    ASSERT_THAT(
        export_exfat_file("\\\\.\\h:", { 77, 12, 300, true, "notes.txt" }, exfat_destination, ipc::ExportRoute()),
        IsOk());
    ASSERT_FALSE(link.server().requests().empty());
    EXPECT_EQ(link.server().requests().back(),
        ipc::IpcRequest(ipc::ExportExfatRequest { "H", 77, 12, 300, true, "notes.txt", exfat_destination }));
}

} // namespace
} // namespace quillmar::exfat

// The scan suites' volume.
#include "fixture_volume.h"

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "scan/scan_driver.h"
#include "support/shell_command.h"

namespace quillmar::testing {

// Puts a test image in place as drive E: and runs scan tasks against it. A test first picks its
// image through use_fixture or use_image_file; both end in use_drive, which fills the mount
// folder, applies the edit and installs the drive list, with m_fixture.image_path carrying the
// image from step to step. run_task then takes a task through run_scan on the shared harness and
// checks how it ended. The free functions at the end write the edited images and turn volume paths
// into folder paths.
FixtureVolumeTest::FixtureVolumeTest(ClockKind clock)
    : m_harness(clock)
    , m_carvings(std::make_shared<std::vector<scan::CarveRequest>>())
{
    m_env.set("XDG_DATA_HOME", m_data.path());
}

void FixtureVolumeTest::use_fixture(
    std::string_view name, const std::string& fs, const std::string& type, MountFiles mount, ImageEdit edit)
{
    auto fixture = load_fixture(name);
    ASSERT_TRUE(fixture) << fixture.error().message;
    m_fixture = std::move(*fixture);
    use_drive(fs, type, mount, edit);
}

void FixtureVolumeTest::use_image_file(
    const std::string& image_path, const std::string& fs, const std::string& type, MountFiles mount)
{
    m_fixture = Fixture {};
    m_fixture.image_path = image_path;
    use_drive(fs, type, mount);
}

void FixtureVolumeTest::use_drive(
    const std::string& fs, const std::string& type, MountFiles mount, const ImageEdit& edit)
{
    std::optional<std::string> mount_folder;
    if (mount == MountFiles::Yes) {
        // Runs before the edit below, so the mount folder holds the files of the unedited image.
        const auto recovered = shell_output(
            "tsk_recover -a " + shell_quote(m_fixture.image_path) + " " + shell_quote(m_mount.path()) + " >/dev/null");
        ASSERT_EQ(recovered.exit_status, 0);
        mount_folder = m_mount.path();
    }
    if (edit) {
        const std::string edited
            = m_edited.path() + "/" + std::filesystem::path(m_fixture.image_path).filename().string();
        // A failed edit returns here, before image_path changes and before E: is replaced.
        ASSERT_NO_FATAL_FAILURE(edit(m_fixture.image_path, edited));
        m_fixture.image_path = edited;
    }
    // The table a drive list installs is undone when it goes, so the old one goes first.
    m_drives.reset();
    m_drives = std::make_unique<TestDrives>(
        std::vector<TestDrive> { { 'E', m_fixture.image_path, mount_folder, fs, type } });
}

void FixtureVolumeTest::hide_tools()
{
    // Call this after use_fixture when files are to be mounted: use_drive finds tsk_recover
    // through the same PATH.
    m_env.set("VESKO_BUNDLED_TOOLS", m_empty.path()).set("PATH", m_empty.path());
}

std::string FixtureVolumeTest::run_folder_task(const std::string& mode, const std::string& folder)
{
    return run_task(mode, "folder", folder);
}

std::string FixtureVolumeTest::run_task(
    const std::string& mode, const std::string& source_type, const std::string& source)
{
    const std::string id = m_harness.create_task(mode, source_type, source);
    const auto result = scan::run_scan(m_harness.context, id);
    // EXPECT, not ASSERT: a fatal assertion returns without a value, which a function returning
    // the id can't do.
    EXPECT_TRUE(result) << (result ? "" : foundation::fmt_app_error(result.error()));
    const auto task = m_harness.task(id);
    EXPECT_EQ(task.status, "completed");
    EXPECT_EQ(task.progress, 1.0);
    const auto fractions = m_harness.events.progress_fractions();
    // Equal neighbours pass, so 0.2, 0.2, 0.7 is accepted and 0.7, 0.2 is not.
    EXPECT_TRUE(std::is_sorted(fractions.begin(), fractions.end()));
    return id;
}

std::vector<scan::CarveRequest>& FixtureVolumeTest::record_carvings()
{
    // The lambda holds its own shared_ptr because m_carvings, declared after m_harness, is
    // destroyed before it; the route never refers to a dead vector.
    m_harness.context.routes.deep_content_search
        = [carvings = m_carvings](scan::ScanContext&, const std::string&,
              const scan::CarveRequest& request) -> foundation::AppResult<void> {
        carvings->push_back(request);
        return {};
    };
    return *m_carvings;
}

void write_with_old_folder_orphaned(const std::string& exfat_image, const std::string& target)
{
    std::ifstream in(exfat_image, std::ios::binary);
    std::vector<char> image((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A deleted exFAT entry has the top bit of its type cleared, so a File Name entry reads 0x41
    // instead of 0xC1. The name follows in UTF-16LE, and its closing zero pair keeps "Older" from
    // matching.
    const std::array<char, 10> name_entry { '\x41', 0, 'O', 0, 'l', 0, 'd', 0, 0, 0 };
    // Starts at 64 because the match looks two 32-byte entries back.
    for (std::size_t at = 64; at + 32 <= image.size(); at += 32) {
        if (std::equal(name_entry.begin(), name_entry.end(), image.begin() + static_cast<std::ptrdiff_t>(at))
            && image[at - 32] == '\x40' && image[at - 64] == '\x05') {
            // Clears all three entries: a name found at 4160 zeroes 4096 to 4191.
            std::fill_n(image.begin() + static_cast<std::ptrdiff_t>(at - 64), 96, 0);
            std::ofstream(target, std::ios::binary).write(image.data(), static_cast<std::streamsize>(image.size()));
            return;
        }
    }
    FAIL() << "no entry set of \\Old in " << exfat_image;
}

void write_fat_with_old_folder_orphaned(const std::string& fat_image, const std::string& target)
{
    std::vector<char> image(std::filesystem::file_size(fat_image));
    std::ifstream(fat_image, std::ios::binary).read(image.data(), static_cast<std::streamsize>(image.size()));
    // The deleted short-name entry of the folder "OLD" (0x10), and its long-name entry (0x0F) before it.
    const std::array<char, 12> short_entry { '\xE5', 'L', 'D', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', '\x10' };
    for (std::size_t at = 32; at + 32 <= image.size(); at += 32) {
        // FAT deletion overwrites the first letter with 0xE5, so "OLD" is matched from its second
        // letter on. Byte 11 holds the attributes, here and in the entry before.
        if (std::equal(short_entry.begin(), short_entry.end(), image.begin() + static_cast<std::ptrdiff_t>(at))
            && image[at - 32 + 11] == '\x0F') {
            // Two entries of 32 bytes; one long-name entry has room for 13 characters, enough for
            // "Old".
            std::fill_n(image.begin() + static_cast<std::ptrdiff_t>(at - 32), 64, 0);
            std::ofstream(target, std::ios::binary).write(image.data(), static_cast<std::streamsize>(image.size()));
            return;
        }
    }
    FAIL() << "no entries of \\Old in " << fat_image;
}

std::string below(std::string folder, std::string_view volume_path)
{
    // No separator is added at the join, so volume_path must bring its own: "/t" and "\Data\a.txt"
    // give "/t/Data/a.txt".
    for (const char c : volume_path)
        folder += c == '\\' ? '/' : c;
    return folder;
}

} // namespace quillmar::testing

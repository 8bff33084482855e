// The scan suites' volume: a test image as drive E:, its existing files in a mount folder that tsk_recover fills
// (where the walks over existing files look), the tasks' working folders below a data folder of the test's own,
// and a scan harness to run tasks through run_scan.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "scan/scan_routes.h"
#include "scan_harness.h"
#include "support/fixtures.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "support/test_drives.h"

namespace quillmar::testing {

enum class MountFiles { Yes, No };

/// Writes to target the exfat test image with its deleted folder \Old cut off from the root: the folder's entry set
/// there (File, Stream and File Name entries, the name "Old") zeroed, as when new entries take its place. What \Old
/// held lies on in its cluster, where fls finds it only in its orphan folder. Wrap in ASSERT_NO_FATAL_FAILURE.
void write_with_old_folder_orphaned(const std::string& exfat_image, const std::string& target);

/// Writes to target the fat32 test image with its deleted folder \Old cut off from the root: the folder's long-name
/// and short-name entries there zeroed, as when new entries take their place. What \Old held lies on in its cluster,
/// where fls finds it only in its orphan folder ("_nner.txt", "_ESTED/_eep.bin"). Wrap in ASSERT_NO_FATAL_FAILURE.
void write_fat_with_old_folder_orphaned(const std::string& fat_image, const std::string& target);

/// Writes a changed copy of an image (its path first) to a target path, as the writers above do.
using ImageEdit = void (*)(const std::string& image, const std::string& target);

/// A tree folder followed by a path of the volume ("\Data\a.txt"): the path with forward slashes.
[[nodiscard]] std::string below(std::string folder, std::string_view volume_path);

class FixtureVolumeTest : public ::testing::Test {
protected:
    explicit FixtureVolumeTest(ClockKind clock = ClockKind::Steady);

    /// Registers the image of the named fixture as E: with the file-system name and drive type given, its existing
    /// files copied into the mount folder unless told not to. With an edit, the image registered (and named by
    /// m_fixture.image_path) is the copy the edit writes. Wrap in ASSERT_NO_FATAL_FAILURE.
    void use_fixture(std::string_view name, const std::string& fs, const std::string& type = "Fixed",
        MountFiles mount = MountFiles::Yes, ImageEdit edit = nullptr);
    /// As use_fixture for an image the test made itself; m_fixture holds only its path.
    void use_image_file(const std::string& image_path, const std::string& fs, const std::string& type = "Fixed",
        MountFiles mount = MountFiles::Yes);

    /// Leaves the outside tools nowhere to be found: an empty tools folder and an empty $PATH.
    void hide_tools();

    /// A task of mode on source (a "folder" source) run through run_scan; it must complete with 1.0 and fractions
    /// that never went down. The task's id.
    std::string run_folder_task(const std::string& mode, const std::string& folder);
    /// As run_folder_task for a source of any kind ("volume", "device", "image").
    std::string run_task(const std::string& mode, const std::string& source_type, const std::string& source);

    /// The carvings asked of the deep content search, which carves nothing from now on.
    std::vector<scan::CarveRequest>& record_carvings();

    Fixture m_fixture;
    TempDir m_mount;
    TempDir m_data;
    TempDir m_empty;
    TempDir m_edited;
    ScopedEnv m_env;
    std::unique_ptr<TestDrives> m_drives;
    ScanHarness m_harness;

private:
    /// m_fixture's image as E:.
    void use_drive(const std::string& fs, const std::string& type, MountFiles mount, const ImageEdit& edit = nullptr);

    std::shared_ptr<std::vector<scan::CarveRequest>> m_carvings;
};

} // namespace quillmar::testing

/*
 * Checks which device numbers file_systems_showing gives for an image file or a block device. The
 * fixture writes a small sysfs and a mount table into a temporary folder and passes their paths in
 * m_sources, so the machine's own /sys and mounts play no part. One test asks by image file, the
 * other by device node. Both compare the whole vector, so a change in order fails as well.
 */
#include "platform/device_views.h"

#include <filesystem>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include "support/temp_dir.h"

namespace quillmar::platform {
namespace {

namespace fs = std::filesystem;

// A sysfs tree with three block devices: loop5 backed by the image through a link to it (with one partition),
// loop6 backed by another file, and sda, which is no loop device.
class DeviceViews : public ::testing::Test {
protected:
    DeviceViews()
    {
        m_image = m_files.write_text("disk.img", "image");
        m_other = m_files.write_text("other.img", "other");
        // loop5 names its backing file by this link while the tests ask by m_image, so the two
        // match only when compared as files, not as path texts.
        fs::create_symlink(m_image, m_files.path() + "/same-image");
        m_sysfs.write_text("block/loop5/dev", "7:5\n");
        m_sysfs.write_text("block/loop5/loop/backing_file", m_files.path() + "/same-image\n");
        m_sysfs.write_text("block/loop5/loop5p1/partition", "1\n");
        m_sysfs.write_text("block/loop5/loop5p1/dev", "259:9\n");
        // A subfolder with a dev file but no partition file; it must add nothing to loop5's
        // numbers.
        m_sysfs.write_text("block/loop5/queue/dev", "not a partition\n");
        m_sysfs.write_text("block/loop6/dev", "7:6\n");
        m_sysfs.write_text("block/loop6/loop/backing_file", m_other + "\n");
        m_sysfs.write_text("block/sda/dev", "8:0\n");
        m_sources.sysfs_root = m_sysfs.path();
        m_sources.mount_table = m_sysfs.write_text("mountinfo", "");
    }

    testing::TempDir m_files;
    testing::TempDir m_sysfs;
    std::string m_image;
    std::string m_other;
    DeviceViewSources m_sources;
};

TEST_F(DeviceViews, AnImageIsShownByEveryLoopDeviceBackedByItAndTheirPartitions)
{
    EXPECT_EQ(
        file_systems_showing(m_image, m_sources), (std::vector<std::uint64_t> { makedev(7, 5), makedev(259, 9) }));
    EXPECT_EQ(file_systems_showing(m_other, m_sources), (std::vector<std::uint64_t> { makedev(7, 6) }));
    // A file that backs no device and a missing file both give an empty list.
    EXPECT_TRUE(file_systems_showing(m_files.write_text("loose.img", "x"), m_sources).empty());
    EXPECT_TRUE(file_systems_showing(m_files.path() + "/missing.img", m_sources).empty());
}

TEST_F(DeviceViews, ADiskIsShownByItselfItsPartitionsAndWhatIsMountedFromThem)
{
    // A block device node of this machine stands for the disk; sysfs and the mount table are the fakes'.
    struct stat status { };
    if (::stat("/dev/loop0", &status) != 0 || !S_ISBLK(status.st_mode))
        GTEST_SKIP() << "no block device node /dev/loop0";
    const std::string disk = fmt::format("dev/block/{}:{}", major(status.st_rdev), minor(status.st_rdev));
    m_sysfs.write_text(disk + "/dev", fmt::format("{}:{}\n", major(status.st_rdev), minor(status.st_rdev)));
    m_sysfs.write_text(disk + "/loop0p2/partition", "2\n");
    m_sysfs.write_text(disk + "/loop0p2/dev", "259:4\n");
    // Only the second row counts: its source is /dev/loop0, and as 0:77 has nothing in common with
    // the disk's own number, the source is the only way to find it. In the third row /dev/loop0 is
    // just the tail of a remote source.
    m_sources.mount_table = m_sysfs.write_text("mountinfo",
        "25 1 8:1 / / rw - ext4 /dev/sda1 rw\n"
        "36 25 0:77 / /mnt/my\\040disk rw shared:5 - fuseblk /dev/loop0 rw\n"
        "37 25 0:78 / /mnt/other rw - fuse.sshfs host:/dev/loop0 rw\n");
    EXPECT_EQ(file_systems_showing("/dev/loop0", m_sources),
        (std::vector<std::uint64_t> { status.st_rdev, makedev(259, 4), makedev(0, 77) }));
}

} // namespace
} // namespace quillmar::platform

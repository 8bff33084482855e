// First clusters of deleted files of the FAT test images, from the FAT engine's scan.
#include "support/fat_fixture_keys.h"

#include <gtest/gtest.h>

#include "core/windows_path.h"
#include "fat/fat_scan.h"
#include "support/recording_progress.h"

namespace quillmar::testing {

std::uint32_t fat32_first_cluster(const std::string& image_path, const std::string& manifest_path)
{
    NullProgress progress;
    const auto items = fat::scan_fat_image(image_path, 'E', {}, {}, progress);
    EXPECT_TRUE(items.has_value());
    for (const auto& item : items.value_or(std::vector<fat::FatFoundItem> {}))
        if (core::equals_ascii_insensitive(item.path, "E:" + manifest_path))
            return item.first_cluster;
    ADD_FAILURE() << "no item for " << manifest_path;
    return 0;
}

} // namespace quillmar::testing

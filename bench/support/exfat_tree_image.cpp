// The exFAT benchmark image.
#include "support/exfat_tree_image.h"

#include <vector>

#include "support/exfat_image_builder.h"

namespace quillmar::bench {

ExfatTreeImage build_exfat_tree_image(const std::string& path, const ExfatTreeShape& shape)
{
    using quillmar::testing::ExfatImageBuilder;
    ExfatTreeImage out;
    out.path = path;
    ExfatImageBuilder builder(
        { .sector_shift = 9, .cluster_shift = 3, .cluster_count = shape.cluster_count, .root_clusters = 1 });
    std::vector<std::uint32_t> tops;
    for (std::uint32_t t = 0; t < shape.top_folders; ++t)
        tops.push_back(builder.add_folder(builder.root_cluster(), "top" + std::to_string(t), 4).first_cluster);
    std::vector<std::uint32_t> all = tops;
    for (std::uint32_t f = shape.top_folders; f < shape.folders; ++f)
        all.push_back(builder.add_folder(tops[f % shape.top_folders], "folder" + std::to_string(f), 2).first_cluster);
    for (std::uint32_t const folder : all) {
        for (std::uint32_t i = 0; i < shape.files_per_folder; ++i, ++out.files) {
            const bool deleted = out.files % 4 == 3;
            out.deleted_files += deleted ? 1 : 0;
            std::string const content = "content of file " + std::to_string(out.files) + "\n";
            builder.add_file(folder, "file" + std::to_string(out.files) + ".txt", content, { true, deleted });
        }
    }
    if (shape.zero_root)
        builder.zero_cluster(builder.root_cluster());
    builder.write_to(path);
    return out;
}

} // namespace quillmar::bench

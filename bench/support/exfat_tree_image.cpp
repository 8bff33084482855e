// The exFAT benchmark image.
#include "support/exfat_tree_image.h"

#include "support/exfat_image_builder.h"

namespace quillmar::bench {

// Creates the top folders, then the folders below them, then the files folder by folder, and
// writes the image once at the end. Each planted file is recorded along the way with its place and
// first cluster.
ExfatTreeImage build_exfat_tree_image(const std::string& path, const ExfatTreeShape& shape)
{
    using quillmar::testing::ExfatImageBuilder;
    ExfatTreeImage out;
    out.path = path;
    // The shifts are powers of two: 512-byte sectors, 8 to a cluster, make 4,096 bytes.
    ExfatImageBuilder builder(
        { .sector_shift = 9, .cluster_shift = 3, .cluster_count = shape.cluster_count, .root_clusters = 1 });
    struct Folder {
        std::string name;
        std::uint32_t cluster;
    };
    std::vector<Folder> all;
    for (std::uint32_t t = 0; t < shape.top_folders; ++t) {
        std::string name = "top" + std::to_string(t);
        all.push_back(Folder { name, builder.add_folder(builder.root_cluster(), name, 4).first_cluster });
    }
    // Parents are taken in turn: with 40 top folders, folder83 goes below top3. top_folders must
    // not be 0 when further folders are asked for.
    for (std::uint32_t f = shape.top_folders; f < shape.folders; ++f) {
        std::string name = "folder" + std::to_string(f);
        all.push_back(Folder { name, builder.add_folder(all[f % shape.top_folders].cluster, name, 2).first_cluster });
    }
    for (std::size_t f = 0; f < all.size(); ++f) {
        out.folder_clusters.push_back(all[f].cluster);
        for (std::uint32_t i = 0; i < shape.files_per_folder; ++i, ++out.files) {
            // The last file of each group is deleted: with 4, files 3, 7, 11 and so on. The number
            // runs on across folders, and delete_every must not be 0.
            const bool deleted = out.files % shape.delete_every == shape.delete_every - 1;
            out.deleted_files += deleted ? 1 : 0;
            std::string name = "file" + std::to_string(out.files) + ".txt";
            std::string const content = "content of file " + std::to_string(out.files) + "\n";
            const auto ref = builder.add_file(all[f].cluster, name, content, { true, deleted });
            out.planted.push_back(ExfatTreeFile {
                std::move(name), all[f].name, all[f].cluster, f < shape.top_folders, ref.first_cluster, deleted });
        }
    }
    // Comes after the whole tree is built, so the folders' own clusters stay while the entries
    // leading to them are blanked.
    if (shape.zero_root)
        builder.zero_cluster(builder.root_cluster());
    builder.write_to(path);
    return out;
}

} // namespace quillmar::bench

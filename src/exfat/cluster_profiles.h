// The first half of the deep scan's cluster inference: what one cluster's content looks like (text, dense data,
// directory entries), the items that may lack their data, and the pass that profiles the volume's clusters in
// priority order until its deadline.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/byte_reader.h"
#include "exfat/deep_scan_state.h"
#include "exfat/entries.h"

namespace quillmar::exfat {

/// One cluster that holds a non-zero byte. Used content is the cluster up to its last non-zero byte.
struct ClusterProfile {
    std::array<std::uint8_t, 64> head {}; ///< first 64 bytes of the used content, zero-padded
    std::array<std::uint8_t, 64> tail {}; ///< last 64 bytes of the used content; head again when it is 64 or shorter
    std::uint32_t cluster { 0 };
    float content_score { 0 }; ///< 0.92 text, 0.88 dense data, 0.08 directory entries, 0.55 or 0.20 otherwise
    float dir_ratio { 0 }; ///< share of whole 32-byte slots that begin like an entry, 0..1
    float orphan_score { 0 }; ///< how likely no known entry owns the data
    float entropy { 0 }; ///< bits per byte of the used content, 0..8
    std::uint32_t used_len { 0 }; ///< bytes of used content
    std::uint32_t fat_entry { 0 }; ///< the FAT value; 0 when it could not be read
    bool text_like { false }; ///< printable share over 0.82, entropy under 6.2 and at most 65536 bytes
};

/// The profiles of one inference, one per cluster, found by cluster number.
class ProfileMap {
public:
    ProfileMap() = default;
    /// Takes profiles of distinct clusters in any order.
    explicit ProfileMap(std::vector<ClusterProfile> profiles);

    [[nodiscard]] const ClusterProfile* find(std::uint32_t cluster) const;
    /// In ascending cluster order.
    [[nodiscard]] const std::vector<ClusterProfile>& profiles() const { return m_profiles; }
    [[nodiscard]] std::size_t size() const { return m_profiles.size(); }

private:
    std::vector<ClusterProfile> m_profiles;
};

/// A found file that may lack usable data, offered for matching with rebuilt chains.
struct NameCandidate {
    std::string name;
    std::string parent; ///< the item's folder, or base_path when its path has none
    std::uint64_t size { 0 };
    std::uint32_t first_cluster { 0 };
    bool needs_data { false }; ///< first cluster below 2, or status broken or coil
};

/// The profile of one cluster's bytes, or none when they are all zero. allocated is the bitmap bit (true without a
/// bitmap or beyond it); known tells whether the cluster is in dir_cluster_set. Pure.
[[nodiscard]] std::optional<ClusterProfile> classify_exfat_cluster(
    std::uint32_t cluster, core::Bytes bytes, std::uint32_t fat_entry, bool allocated, bool known);

/// The files of the list (folders and lost items left out), in list order.
[[nodiscard]] std::vector<NameCandidate> collect_name_candidates(
    const std::vector<ExfatFoundItem>& items, std::string_view base_path);

/// What the first half hands to the second.
struct ExfatInference {
    ProfileMap profiles;
    std::vector<NameCandidate> candidates;
};

/// Profiles the clusters in the inference order (every cluster when extended, else every eighth, the candidates'
/// first clusters and the 65 clusters around the root), those that hold live data left out, until deadline; reports
/// progress, the timeout and "Analyzed {} clusters, rebuilding file chains...". Changes no item.
[[nodiscard]] ExfatInference infer_cluster_semantics(ExfatDeepScanState& state, ExfatTimePoint deadline);

} // namespace quillmar::exfat

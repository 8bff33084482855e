// The order in which the cluster inference visits a volume's clusters: the order a stable sort with
// exfat_cluster_order gives the ascending cluster list, generated one cluster at a time so that no list of every
// cluster of the volume is ever held or sorted.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "exfat/cluster_order.h"

namespace quillmar::exfat {

/// Scores take few values: the clusters near the reference and the candidates (the "special" ones, a short list)
/// carry their own, every other cluster one of four (0, 40, 80, 120). The generator walks the score levels from the
/// highest down and, within a level, merges the special clusters of that score with a scan of the others in
/// ascending order. Each level that other clusters may hold costs one scan of the range.
class ExfatInferenceOrder {
public:
    /// The clusters first..last (inclusive; none when last < first), ranked by context, which must outlive the
    /// generator and not change while it runs.
    ExfatInferenceOrder(const ClusterRankContext& context, std::uint32_t first, std::uint32_t last);

    /// The next cluster, or none when every cluster has come or when should_stop (asked after every 4096 clusters a
    /// scan passes over) answers true; after a stop the generator may be asked again and goes on where it stopped.
    [[nodiscard]] std::optional<std::uint32_t> next(const std::function<bool()>& should_stop = {});

    /// Whether every cluster has come.
    [[nodiscard]] bool exhausted() const { return m_level >= m_levels.size(); }

    /// How many clusters the order holds.
    [[nodiscard]] std::uint64_t size() const;

private:
    struct Special {
        std::uint32_t score;
        std::uint32_t cluster;
    };

    [[nodiscard]] bool is_special(std::uint64_t cluster) const;
    /// The next other cluster of the current level at or after m_scan, or none at the range's end or on a stop.
    [[nodiscard]] std::optional<std::uint64_t> scan_level(
        std::uint32_t level, const std::function<bool()>& should_stop);

    const ClusterRankContext& m_context;
    std::uint64_t m_first;
    std::uint64_t m_last;
    std::vector<Special> m_specials; ///< by score descending, then cluster ascending
    std::vector<std::uint32_t> m_levels; ///< distinct scores, descending
    std::size_t m_level { 0 };
    std::size_t m_special { 0 };
    std::uint64_t m_scan { 0 }; ///< where the scan of other clusters goes on in the current level
    std::optional<std::uint64_t> m_scanned; ///< the other cluster found next in the current level, not yet given
    bool m_scan_done { false };
};

} // namespace quillmar::exfat

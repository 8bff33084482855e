// The lazily generated inference cluster order.
#include "exfat/inference_order.h"

#include <algorithm>

namespace quillmar::exfat {

namespace {

// Below this distance from the reference a cluster's score has a distance part; at or beyond it, none.
constexpr std::uint64_t near_distance = 128;
constexpr std::uint64_t stop_test_every = 4096;
// The scores of a cluster far from the reference that is no candidate: +80 outside the accounted set, +40 when
// taken as allocated.
constexpr std::uint32_t other_levels[] = { 120, 80, 40, 0 };

std::uint64_t distance(std::uint64_t a, std::uint64_t b)
{
    return a > b ? a - b : b - a;
}

} // namespace

ExfatInferenceOrder::ExfatInferenceOrder(const ClusterRankContext& context, std::uint32_t first, std::uint32_t last)
    : m_context(context)
    , m_first(first)
    , m_last(last)
    , m_scan(first)
{
    if (last < first) {
        m_scan_done = true;
        return;
    }
    std::uint64_t const reference = context.reference_cluster;
    std::uint64_t const near_first
        = std::max<std::uint64_t>(m_first, reference < near_distance ? 0 : reference - near_distance + 1);
    std::uint64_t const near_last = std::min<std::uint64_t>(m_last, reference + near_distance - 1);
    std::vector<std::uint32_t> special_clusters;
    for (std::uint64_t c = near_first; c <= near_last; ++c)
        special_clusters.push_back(static_cast<std::uint32_t>(c));
    for (std::uint32_t const candidate : context.name_candidates) {
        if (candidate >= m_first && candidate <= m_last && distance(candidate, reference) >= near_distance)
            special_clusters.push_back(candidate);
    }
    for (std::uint32_t const cluster : special_clusters)
        m_specials.push_back(Special { exfat_cluster_score(context, cluster), cluster });
    std::sort(m_specials.begin(), m_specials.end(), [](const Special& a, const Special& b) {
        return a.score != b.score ? a.score > b.score : a.cluster < b.cluster;
    });
    for (const Special& special : m_specials)
        m_levels.push_back(special.score);
    m_levels.insert(m_levels.end(), std::begin(other_levels), std::end(other_levels));
    std::sort(m_levels.begin(), m_levels.end(), std::greater<>());
    m_levels.erase(std::unique(m_levels.begin(), m_levels.end()), m_levels.end());
}

std::uint64_t ExfatInferenceOrder::size() const
{
    return m_last < m_first ? 0 : m_last - m_first + 1;
}

bool ExfatInferenceOrder::is_special(std::uint64_t cluster) const
{
    return distance(cluster, m_context.reference_cluster) < near_distance
        || m_context.name_candidates.contains(static_cast<std::uint32_t>(cluster));
}

std::optional<std::uint64_t> ExfatInferenceOrder::scan_level(
    std::uint32_t level, const std::function<bool()>& should_stop)
{
    if (std::find(std::begin(other_levels), std::end(other_levels), level) == std::end(other_levels)) {
        m_scan_done = true;
        return std::nullopt;
    }
    std::uint64_t passed = 0;
    while (m_scan <= m_last) {
        std::uint64_t const cluster = m_scan++;
        if (!is_special(cluster) && exfat_cluster_score(m_context, static_cast<std::uint32_t>(cluster)) == level)
            return cluster;
        if (++passed % stop_test_every == 0 && should_stop && should_stop())
            return std::nullopt;
    }
    m_scan_done = true;
    return std::nullopt;
}

std::optional<std::uint32_t> ExfatInferenceOrder::next(const std::function<bool()>& should_stop)
{
    while (m_level < m_levels.size()) {
        std::uint32_t const level = m_levels[m_level];
        if (!m_scanned && !m_scan_done) {
            m_scanned = scan_level(level, should_stop);
            if (!m_scanned && !m_scan_done)
                return std::nullopt; // stopped
        }
        const bool has_special = m_special < m_specials.size() && m_specials[m_special].score == level;
        if (has_special && (!m_scanned || m_specials[m_special].cluster < *m_scanned))
            return m_specials[m_special++].cluster;
        if (m_scanned) {
            const auto cluster = static_cast<std::uint32_t>(*m_scanned);
            m_scanned.reset();
            return cluster;
        }
        ++m_level;
        m_scan = m_first;
        m_scan_done = false;
    }
    return std::nullopt;
}

} // namespace quillmar::exfat

// Cluster profiles, name candidates and the inference pass that collects profiles.
#include "exfat/cluster_profiles.h"

#include <algorithm>
#include <cmath>
#include <unordered_set>

#include <fmt/format.h>

#include "core/windows_path.h"
#include "exfat/inference_order.h"

namespace quillmar::exfat {

namespace {

// Turns raw cluster bytes into profiles that say what the content resembles and how likely it is
// to be orphaned. The pass first gathers name candidates, because their first clusters shape both
// the visiting order and the sample. It then walks the order until exhaustion or the deadline,
// skips clusters outside the sample or holding live data, and classifies what it can read.
// Profiles gathered before a timeout are still returned, sorted for lookup by cluster number.
constexpr std::uint32_t text_limit = 65536;
constexpr std::uint32_t sample_every = 8;
constexpr std::uint64_t root_sample_reach = 32;
constexpr std::uint64_t progress_every = 64;

// The space character 0x20 is not counted, so spaces lower the share that the text test compares
// with 0.82.
bool weighs_as_printable(std::uint8_t b)
{
    return (b >= 0x21 && b <= 0x7E) || b == 0x09 || b == 0x0A || b == 0x0D;
}

bool begins_like_entry(std::uint8_t b)
{
    // Masking the top bit, exFAT's in-use flag, makes 0x85 and its deleted form 0x05 both match.
    // 0x81 is compared unmasked, so 0x01 does not.
    std::uint8_t const code = b & 0x7F;
    return code == 0x05 || code == 0x40 || code == 0x41 || b == 0x81;
}

float entropy_of(core::Bytes used)
{
    std::array<std::uint32_t, 256> counts {};
    for (std::uint8_t const b : used)
        ++counts[b];
    double entropy = 0.0;
    const auto n = static_cast<double>(used.size());
    for (std::uint32_t const count : counts) {
        // A zero count has to be skipped, since log2(0) would turn the sum into NaN. Two byte
        // values in equal numbers give 1 bit.
        if (count == 0)
            continue;
        const double p = count / n;
        entropy -= p * std::log2(p);
    }
    return static_cast<float>(entropy);
}

float dir_ratio_of(core::Bytes bytes)
{
    std::size_t const slots = bytes.size() / 32;
    if (slots == 0)
        return 0.0F;
    std::size_t entries = 0;
    for (std::size_t slot = 0; slot < slots; ++slot)
        entries += begins_like_entry(bytes[slot * 32]) ? 1 : 0;
    return std::min(static_cast<float>(entries) / static_cast<float>(slots), 1.0F);
}

// The order of the tests sets the precedence: text and dense data win over a high directory ratio,
// and length matters only when nothing else matched.
float content_score_of(bool text_like, float entropy, float dir_ratio, std::uint32_t used_len)
{
    if (text_like)
        return 0.92F;
    if (entropy > 7.2F)
        return 0.88F;
    if (dir_ratio > 0.25F)
        return 0.08F;
    return used_len > 64 ? 0.55F : 0.20F;
}

float orphan_score_of(bool known, bool allocated, const ClusterProfile& profile)
{
    // Content outside the known directory clusters scores high either way, higher still when the
    // bitmap calls it free. A known, allocated cluster scores 0.72 only if it looks unlike a
    // directory and has a content score above 0.5.
    if (!known)
        return allocated ? 0.85F : 0.95F;
    if (!allocated)
        return profile.used_len >= 33 ? 0.78F : 0.15F;
    return profile.dir_ratio < 0.15F && profile.content_score > 0.5F ? 0.72F : 0.15F;
}

} // namespace

ProfileMap::ProfileMap(std::vector<ClusterProfile> profiles)
    : m_profiles(std::move(profiles))
{
    // The binary search in find depends on this order.
    std::sort(m_profiles.begin(), m_profiles.end(),
        [](const ClusterProfile& a, const ClusterProfile& b) { return a.cluster < b.cluster; });
}

const ClusterProfile* ProfileMap::find(std::uint32_t cluster) const
{
    const auto at = std::lower_bound(m_profiles.begin(), m_profiles.end(), cluster,
        [](const ClusterProfile& profile, std::uint32_t value) { return profile.cluster < value; });
    return at != m_profiles.end() && at->cluster == cluster ? &*at : nullptr;
}

std::optional<ClusterProfile> classify_exfat_cluster(
    std::uint32_t cluster, core::Bytes bytes, std::uint32_t fat_entry, bool allocated, bool known)
{
    const auto last = std::find_if(bytes.rbegin(), bytes.rend(), [](std::uint8_t b) { return b != 0; });
    // Leaving here on all zeros guarantees at least one used byte, so the divisions by used_len
    // below are sound. A last non-zero byte at index 99 gives a used_len of 100.
    if (last == bytes.rend())
        return std::nullopt;
    const auto used_len = static_cast<std::size_t>(bytes.rend() - last);
    core::Bytes const used = bytes.first(used_len);

    ClusterProfile profile;
    profile.cluster = cluster;
    profile.used_len = static_cast<std::uint32_t>(std::min<std::size_t>(used_len, UINT32_MAX));
    profile.fat_entry = fat_entry;
    profile.entropy = entropy_of(used);
    // Takes the whole cluster, not just the used part, so empty slots dilute the ratio: 40
    // entry-like slots in 4096 bytes give 40/128, about 0.31.
    profile.dir_ratio = dir_ratio_of(bytes);
    const auto printable = static_cast<std::size_t>(std::count_if(used.begin(), used.end(), weighs_as_printable));
    const float ratio = static_cast<float>(static_cast<double>(printable) / static_cast<double>(used_len));
    profile.text_like = ratio > 0.82F && profile.entropy < 6.2F && used_len <= text_limit;
    profile.content_score = content_score_of(profile.text_like, profile.entropy, profile.dir_ratio, profile.used_len);
    profile.orphan_score = orphan_score_of(known, allocated, profile);
    std::copy_n(used.begin(), std::min<std::size_t>(used_len, 64), profile.head.begin());
    // Head and tail overlap between 65 and 127 used bytes: with 100, the tail covers bytes 36 to
    // 99.
    if (used_len > 64)
        std::copy_n(used.end() - 64, 64, profile.tail.begin());
    else
        profile.tail = profile.head;
    return profile;
}

std::vector<NameCandidate> collect_name_candidates(const std::vector<ExfatFoundItem>& items, std::string_view base_path)
{
    std::vector<NameCandidate> candidates;
    for (const ExfatFoundItem& item : items) {
        if (item.is_dir)
            continue;
        // Tested before the status, so a Lost item is skipped only when its first cluster is 2 or
        // higher.
        bool needs_data = item.first_cluster < 2;
        if (!needs_data) {
            if (item.status == ExfatItemStatus::Lost)
                continue;
            needs_data = item.status == ExfatItemStatus::Broken || item.status == ExfatItemStatus::Coil;
        }
        const auto parent = core::path_parent(item.path);
        candidates.push_back(NameCandidate {
            item.name, std::string(parent ? *parent : base_path), item.size, item.first_cluster, needs_data });
    }
    return candidates;
}

ExfatInference infer_cluster_semantics(ExfatDeepScanState& state, ExfatTimePoint deadline)
{
    const ExfatGeometry& geometry = state.geometry;
    ExfatInference result;
    result.candidates = collect_name_candidates(state.items(), state.base_path);
    std::unordered_set<std::uint32_t> candidate_clusters;
    for (const NameCandidate& candidate : result.candidates) {
        if (candidate.first_cluster >= 2)
            candidate_clusters.insert(candidate.first_cluster);
    }
    // The context refers to both sets rather than copying them, so they must outlive the order and
    // stay unchanged during the pass.
    const ClusterRankContext context { geometry.root_cluster, state.dir.dir_cluster_set, state.bitmap_bytes(),
        candidate_clusters };
    // Numbering starts at 2, so 1000 clusters end at 1001. The 64-bit sum keeps a huge count from
    // wrapping.
    const auto last
        = static_cast<std::uint32_t>(std::min<std::uint64_t>(std::uint64_t { geometry.cluster_count } + 1, UINT32_MAX));
    ExfatInferenceOrder order(context, 2, last);
    const double total = static_cast<double>(std::max<std::uint64_t>(order.size(), 1));
    const auto is_examined = [&](std::uint32_t cluster) {
        std::uint64_t const from_root
            = cluster > geometry.root_cluster ? cluster - geometry.root_cluster : geometry.root_cluster - cluster;
        return state.extended || cluster % sample_every == 0 || candidate_clusters.contains(cluster)
            || from_root <= root_sample_reach;
    };
    const auto timed_out = [&] { return state.has_passed(deadline); };
    const ExfatLiveClusters live = state.live_clusters();

    std::vector<ClusterProfile> profiles;
    std::uint64_t processed = 0;
    while (true) {
        if (timed_out()) {
            state.report(0.82, "Cluster semantic inference timeout");
            break;
        }
        const auto cluster = order.next(timed_out);
        if (!cluster) {
            if (order.exhausted())
                break;
            continue; // stopped on the deadline: the test above reports it
        }
        // What a live file or folder holds is its data, not lost content: no chain may start or run there.
        if (!is_examined(*cluster) || live.holds(*cluster))
            continue;
        ++processed;
        if (processed == 1 || processed % progress_every == 0) {
            // The cap holds this at or below 0.765, under the 0.775 reported after the loop; 250
            // of 1000 gives 0.745.
            state.report(0.72 + 0.1 * std::min(static_cast<double>(processed) / total, 0.45),
                fmt::format("Analyzing cluster semantics {}/{}... found {} items", processed, order.size(),
                    state.items().size()));
        }
        const auto data = read_cluster_whole(geometry, state.volume, *cluster);
        // An unreadable cluster is passed over without ending the pass.
        if (data.empty())
            continue;
        const auto fat = read_exfat_fat_entry(geometry, state.volume, *cluster);
        const auto bit = state.bitmap ? exfat_bitmap_bit(*state.bitmap, *cluster) : std::nullopt;
        const bool known = state.dir.dir_cluster_set.contains(*cluster);
        // A bit that cannot be determined counts as allocated, which gives unknown content 0.85
        // instead of 0.95.
        if (auto profile = classify_exfat_cluster(*cluster, data, fat ? *fat : 0, bit.value_or(true), known))
            profiles.push_back(*profile);
    }
    result.profiles = ProfileMap(std::move(profiles));
    state.report(0.775, fmt::format("Analyzed {} clusters, rebuilding file chains...", result.profiles.size()));
    return result;
}

} // namespace quillmar::exfat

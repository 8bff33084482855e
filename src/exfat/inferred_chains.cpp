// Self-naming text clusters, chain rebuilding, name matching and coil chains of the exFAT deep scan.
#include "exfat/inferred_chains.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

#include <fmt/format.h>

#include "core/windows_path.h"
#include "exfat/item_room.h"
#include "exfat/tree_paths.h"

namespace quillmar::exfat {

namespace {

// Turns cluster profiles into recovered items in two ways. A text cluster near the root takes a
// file name its own bytes mention; other content clusters are strung into chains, offered to
// candidates whose data is missing and then emitted under made-up names. Matching has to run
// before emitting, because emit_coil_chains passes over the chains whose clusters
// match_chain_names reported as taken. All items end up in the scan state's found list through
// add_coil_item.
constexpr float content_floor = 0.42F;
// Clusters on either side of the root, with the bound itself left out: for a root at 300, clusters
// 45 to 555 qualify.
constexpr std::uint64_t root_reach = 256;
constexpr std::uint32_t chain_length_limit = 64;
constexpr std::size_t chain_count_limit = 4096;
// Two neighbours of equal entropy and the same text flag start at 0.45, so they need 9 of the 64
// bytes equal (0.527); 8 give only 0.519.
constexpr float continuation_floor = 0.52F;
// A size within one cluster of the chain's length passes by itself (0.75). A size further off
// can't pass, since both bonuses together give 0.50. An unknown size passes with either bonus,
// 0.50 + 0.15 being just enough.
constexpr float match_floor = 0.65F;
constexpr std::size_t coil_item_limit = 32767;

// Slashes and spaces end a token, so "docs/a.txt" gives "docs" and "a.txt", and no name found this
// way carries a folder.
bool is_token_byte(std::uint8_t b)
{
    return (b >= '0' && b <= '9') || (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || b == '.' || b == '_'
        || b == '-';
}

bool ends_with_txt(std::string_view name)
{
    return core::ascii_to_lower(name).ends_with(".txt");
}

// The file name a text mentions: the first dotted token of 4..120 bytes ending in ".txt", else the first dotted
// token of that length.
std::optional<std::string> mentioned_file_name(core::Bytes text)
{
    // Only the fallback: the search goes on for a .txt token, so "see setup.exe and Notes.TXT"
    // gives Notes.TXT.
    std::optional<std::string> first;
    std::size_t p = 0;
    while (p < text.size()) {
        if (!is_token_byte(text[p]) || text.size() - p < 4) {
            ++p;
            continue;
        }
        std::size_t end = p;
        while (end < text.size() && is_token_byte(text[end]))
            ++end;
        std::string token(
            text.begin() + static_cast<std::ptrdiff_t>(p), text.begin() + static_cast<std::ptrdiff_t>(end));
        // Goes on behind the whole token, so the tail of one that is too long is never tried as a
        // name of its own.
        p = end;
        if (token.size() < 4 || token.size() > 120 || token.find('.') == std::string::npos)
            continue;
        if (ends_with_txt(token))
            return token;
        if (!first)
            first = std::move(token);
    }
    return first;
}

} // namespace

float exfat_chain_continuation_score(const ClusterProfile& current, const ClusterProfile& next)
{
    // A gap of 2 between the entropies leaves 0.75 of this part, a gap of 8 or more nothing.
    const float entropy_part = std::clamp(1.0F - std::fabs(current.entropy - next.entropy) / 8.0F, 0.0F, 1.0F);
    int equal = 0;
    for (std::size_t i = 0; i < 64; ++i)
        equal += current.tail[i] == next.head[i] ? 1 : 0;
    const float text_part = current.text_like == next.text_like ? 0.20F : 0.07F;
    return 0.25F * entropy_part + 0.55F * static_cast<float>(equal) / 64.0F + text_part;
}

namespace {

// The caller says whether the chain holds the candidate's first cluster: match_chain_names knows
// it from a look-up, while chain_match_score searches the chain.
float match_score(
    const NameCandidate& candidate, const InferredChain& chain, bool holds_first_cluster, std::uint64_t cluster_size)
{
    float score = 0.0F;
    if (candidate.size == 0) {
        score = 0.5F;
    } else {
        // The smaller length is taken from the larger, as an unsigned difference would wrap the
        // other way round.
        std::uint64_t const d
            = chain.total_len > candidate.size ? chain.total_len - candidate.size : candidate.size - chain.total_len;
        if (d == 0)
            score = 1.0F;
        else if (d <= 64)
            score = 0.95F;
        else if (d <= cluster_size)
            score = 0.75F;
    }
    // Cluster numbers begin at 2, so a smaller first cluster names no place and earns nothing.
    if (candidate.first_cluster >= 2 && holds_first_cluster)
        score += 0.35F;
    if (ends_with_txt(candidate.name) && chain.total_len < 2 * cluster_size)
        score += 0.15F;
    return score;
}

std::uint32_t clusters_for(std::uint64_t bytes, std::uint64_t cluster_size)
{
    // Rounds up, and to at least one: with clusters of 4096 bytes, 5000 bytes give 2 and 0 bytes
    // give 1.
    return static_cast<std::uint32_t>(std::max<std::uint64_t>((bytes + cluster_size - 1) / cluster_size, 1));
}

} // namespace

bool InferredChain::is_contiguous() const
{
    for (std::size_t i = 1; i < clusters.size(); ++i) {
        // Widened so that the highest 32-bit number plus one does not wrap to 0 and pass for a
        // neighbour.
        if (std::uint64_t { clusters[i] } != std::uint64_t { clusters[i - 1] } + 1)
            return false;
    }
    return true;
}

// Packs the values into a temporary stale entry set and leaves the rest to add_exfat_item. Nothing
// is returned, so a caller can't tell a refused item from an added one.
void add_coil_item(std::string_view name, std::string_view parent_path, std::uint32_t first_cluster,
    std::uint64_t size_bytes, bool no_fat_chain, std::optional<std::string_view> scope, ExfatFoundItems& found)
{
    ExfatEntrySet set;
    set.name = std::string(name);
    set.size = size_bytes;
    set.first_cluster = first_cluster;
    set.stale = true;
    set.no_fat_chain = no_fat_chain;
    add_exfat_item(set, parent_path, scope, ExfatItemStatus::Coil, found, nullptr, false);
}

void name_clusters_from_content(ExfatDeepScanState& state, const ProfileMap& profiles)
{
    std::uint64_t const root = state.geometry.root_cluster;
    for (const ClusterProfile& profile : profiles.profiles()) {
        std::uint64_t const from_root = profile.cluster > root ? profile.cluster - root : root - profile.cluster;
        // Judged from the profile alone, so that only clusters passing every test cost a read of
        // the volume.
        if (!profile.text_like || profile.content_score < content_floor || profile.used_len < 8
            || profile.used_len > 8192 || from_root >= root_reach)
            continue;
        const auto data = read_cluster_whole(state.geometry, state.volume, profile.cluster);
        // Searches from the end for the last byte that isn't zero. If that is index 99, used
        // becomes 100; a cluster of zeros gives 0 and is dropped below.
        const auto last = std::find_if(data.rbegin(), data.rend(), [](std::uint8_t b) { return b != 0; });
        const auto used = static_cast<std::size_t>(data.rend() - last);
        if (used < 4)
            continue;
        if (const auto name = mentioned_file_name(core::Bytes(data).first(used)))
            add_coil_item(*name, state.base_path, profile.cluster, used, true, state.scope_view(), state.dir.found);
    }
}

std::vector<InferredChain> rebuild_exfat_chains(const ProfileMap& profiles, const ExfatGeometry& geometry)
{
    std::vector<InferredChain> chains;
    // Shared by all chains, which keeps each cluster in at most one of them; match_chain_names
    // relies on that. Earlier profiles therefore have first claim on a cluster.
    std::unordered_set<std::uint32_t> chain_used;
    for (const ClusterProfile& start : profiles.profiles()) {
        // The directory and orphan tests apply to a chain's start only; the clusters that follow
        // need just the content floor.
        if (start.content_score < content_floor || start.dir_ratio >= 0.35F || start.orphan_score < 0.45F)
            continue;
        // Claimed before the walk, so links that lead back to the start end the chain instead of
        // looping.
        if (!chain_used.insert(start.cluster).second)
            continue;
        InferredChain chain { { start.cluster }, start.used_len };
        // The limit counts the start itself. For text it comes from the start's used length, so a
        // length of at most one cluster gives 1 and the loop below never runs.
        std::uint32_t const limit
            = start.text_like ? clusters_for(start.used_len, geometry.cluster_size) : chain_length_limit;
        const ClusterProfile* current = &start;
        while (chain.clusters.size() < limit) {
            std::uint32_t const fat = current->fat_entry;
            // A value that is no valid cluster, such as the end mark, or that points at its own
            // cluster leaves the physical neighbour as the next choice.
            const bool follows_fat = exfat_cluster_is_valid(geometry, fat) && fat != current->cluster;
            std::uint64_t const next = follows_fat ? fat : std::uint64_t { current->cluster } + 1;
            if (!exfat_cluster_is_valid(geometry, next))
                break;
            const auto next_cluster = static_cast<std::uint32_t>(next);
            const ClusterProfile* following = profiles.find(next_cluster);
            // A FAT target that fails here ends the chain; the neighbour is not tried in its
            // place.
            if (chain_used.contains(next_cluster) || following == nullptr || following->content_score < content_floor)
                break;
            // A step along the FAT is taken whatever the content says.
            if (!follows_fat && exfat_chain_continuation_score(*current, *following) < continuation_floor)
                break;
            chain.clusters.push_back(next_cluster);
            chain.total_len += following->used_len;
            chain_used.insert(next_cluster);
            current = following;
        }
        // The clusters of a chain dropped here stay claimed, so no later chain picks them up.
        if (chain.total_len < 8)
            continue;
        chains.push_back(std::move(chain));
        if (chains.size() >= chain_count_limit)
            break;
    }
    return chains;
}

float chain_match_score(const NameCandidate& candidate, const InferredChain& chain, const ExfatGeometry& geometry)
{
    const bool holds
        = std::find(chain.clusters.begin(), chain.clusters.end(), candidate.first_cluster) != chain.clusters.end();
    return match_score(candidate, chain, holds, geometry.cluster_size);
}

ChainMatches match_chain_names(
    ExfatDeepScanState& state, const std::vector<NameCandidate>& candidates, const std::vector<InferredChain>& chains)
{
    ChainMatches matches;
    // A cluster lies in at most one chain, so the first-cluster part of the score is one look-up.
    std::unordered_map<std::uint32_t, std::size_t> chain_of;
    for (std::size_t i = 0; i < chains.size(); ++i) {
        for (std::uint32_t const cluster : chains[i].clusters)
            chain_of.emplace(cluster, i);
    }
    std::uint64_t const cluster_size = state.geometry.cluster_size;
    for (const NameCandidate& candidate : candidates) {
        if (!candidate.needs_data)
            continue;
        const auto holder = chain_of.find(candidate.first_cluster);
        const InferredChain* best = nullptr;
        float best_score = 0.0F;
        // Chains are not withdrawn once matched, so several candidates may get the same one.
        for (std::size_t i = 0; i < chains.size(); ++i) {
            const bool holds = holder != chain_of.end() && holder->second == i;
            const float score = match_score(candidate, chains[i], holds, cluster_size);
            // Strictly greater, so among equal scores the earliest chain wins.
            if (score >= match_floor && (best == nullptr || score > best_score)) {
                best = &chains[i];
                best_score = score;
            }
        }
        if (best == nullptr)
            continue;
        std::string_view const parent = core::path_starts_with(candidate.parent, state.base_path)
            ? std::string_view(candidate.parent)
            : std::string_view(state.base_path);
        // Past the chain's clusters the data would be someone else's.
        std::uint64_t const chain_bytes = best->clusters.size() * cluster_size;
        // For example, a candidate of 10000 bytes matched to two clusters of 4096 bytes is cut to
        // 8192.
        std::uint64_t const size = std::min(candidate.size == 0 ? best->total_len : candidate.size, chain_bytes);
        add_coil_item(candidate.name, parent, best->clusters.front(), size, best->is_contiguous(), state.scope_view(),
            state.dir.found);
        matches.names.insert(candidate.name);
        // Noted whether or not the item was accepted, so emit_coil_chains passes over the chain in
        // both cases.
        matches.clusters.insert(best->clusters.begin(), best->clusters.end());
    }
    return matches;
}

void emit_coil_chains(ExfatDeepScanState& state, const std::vector<InferredChain>& chains,
    const std::unordered_set<std::uint32_t>& match_clusters, const ProfileMap& profiles)
{
    std::string const inferred_folder = core::path_join(state.lost_folder, "Inferred Recovery");
    ExfatItemLimit limit(coil_item_limit);
    for (const InferredChain& chain : chains) {
        // Asked before each item and true only above the limit, so the list can end one item past
        // it.
        if (limit.exceeded(state))
            return;
        std::uint32_t const start = chain.clusters.front();
        const ClusterProfile* profile = profiles.find(start);
        // Testing the first cluster is enough: matching takes whole chains, and no two chains
        // share a cluster.
        if (match_clusters.contains(start) || profile == nullptr || profile->content_score < content_floor)
            continue;
        std::string_view const extension = profile->text_like ? "txt" : profile->entropy > 7.0F ? "dat" : "bin";
        const bool small_text = profile->text_like && profile->used_len <= 512;
        add_coil_item(fmt::format("COIL_{:08}.{}", start, extension),
            small_text ? std::string_view(state.base_path) : std::string_view(inferred_folder), start, chain.total_len,
            chain.is_contiguous(), state.scope_view(), state.dir.found);
    }
}

} // namespace quillmar::exfat

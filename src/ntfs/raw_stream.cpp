// Run-list reads.
#include "ntfs/raw_stream.h"

#include <algorithm>
#include <cstring>

#include <fmt/format.h>

#include "core/checked_math.h"
#include "ntfs/file_record.h"

namespace quillmar::ntfs {

namespace {

// Turns a stream's run list into byte ranges on the disk and reads them through a
// RandomAccessReader. read_runs_into does the mapping for any range; read_runs_range gives it a
// new buffer, and read_stream_prefix feeds that with the runs decoded from a file record.
// read_stream_tail walks the runs itself, cluster by cluster, and leaves holes out instead of
// filling them with zeros. Both walks stop at the first run past the range, so the runs must be in
// ascending VCN order. Products that overflow saturate here, so a damaged run seems to reach to
// the end of the address range instead of wrapping to a low offset.
std::uint64_t saturating_mul(std::uint64_t a, std::uint64_t b)
{
    return core::checked_mul(a, b).value_or(~std::uint64_t { 0 });
}

} // namespace

core::Result<void> read_runs_into(const RawMftSource& source, std::uint64_t bytes_per_cluster,
    const std::vector<DataRun>& runs, std::uint64_t start, std::span<std::uint8_t> out)
{
    // An empty range succeeds before the arguments are checked, so it needs neither a reader nor a
    // cluster size.
    if (out.empty())
        return {};
    // Bytes no run reads (sparse runs, gaps) are zeroed, and only those: everything before written_end has been read
    // or zeroed already. (Zeroing the whole buffer first would write every byte twice.)
    std::size_t written_end = 0;
    // Moves written_end forward only; a position already passed changes nothing.
    const auto zero_up_to = [&](std::size_t position) {
        if (position > written_end)
            std::memset(out.data() + written_end, 0, position - written_end);
        written_end = std::max(written_end, position);
    };
    if (source.reader == nullptr || bytes_per_cluster == 0)
        return core::fail(core::ErrorCode::InvalidArgument, "stream read without a reader or with cluster size 0");
    std::uint64_t const end = core::saturating_add<std::uint64_t>(start, out.size());
    // With 4096-byte clusters, start 5000 and 6000 bytes wanted, a run of one cluster at VCN 1
    // covers 4096..8192. It fills out[0..3192) from 904 bytes into its cluster, and the final
    // zero_up_to clears out[3192..6000).
    for (const DataRun& run : runs) {
        std::uint64_t const run_start = saturating_mul(run.vcn, bytes_per_cluster);
        std::uint64_t const run_end
            = core::saturating_add(run_start, saturating_mul(run.length_clusters, bytes_per_cluster));
        if (start >= run_end)
            continue;
        // Runs come in ascending VCN order, so nothing later overlaps.
        if (run_start >= end)
            break;
        // Nothing is zeroed here: written_end stays behind, so the next run that is read, or the
        // call after the loop, clears the hole.
        if (run.is_sparse())
            continue;
        std::uint64_t const overlap_start = std::max(start, run_start);
        std::uint64_t const overlap_end = std::min(run_end, end);
        // A run of zero clusters inside the range passes both tests above and is dropped here.
        if (overlap_end <= overlap_start)
            continue;
        // The disk offset is built in checked steps, and an overflow in one carries through to the
        // single test below. overlap_start - run_start is how far into the run the read begins.
        const auto lcn_bytes = core::checked_mul(static_cast<std::uint64_t>(run.lcn), bytes_per_cluster);
        const auto disk_offset = lcn_bytes ? core::checked_add(*lcn_bytes, overlap_start - run_start) : std::nullopt;
        const auto absolute = disk_offset ? core::checked_add(*disk_offset, source.base_offset) : std::nullopt;
        if (!absolute)
            return core::fail(core::ErrorCode::Overflow,
                fmt::format("run at VCN {} LCN {}: disk offset of stream byte 0x{:x} overflows", run.vcn, run.lcn,
                    overlap_start));
        // Both differences are at most out.size(), so the casts lose nothing.
        std::size_t const target_start = static_cast<std::size_t>(overlap_start - start);
        std::size_t const target_end = static_cast<std::size_t>(overlap_end - start);
        zero_up_to(target_start);
        if (auto read = source.reader->read_exact_at(*absolute, out.subspan(target_start, target_end - target_start));
            !read)
            return core::fail(core::in_context(
                fmt::format("stream bytes 0x{:x}..0x{:x} at disk offset 0x{:x}", overlap_start, overlap_end, *absolute),
                std::move(read.error())));
        // The maximum keeps the mark from moving back when runs overlap, which would let a later
        // zero_up_to wipe bytes already read.
        written_end = std::max(written_end, target_end);
    }
    // Clears what lies after the last run read, or the whole buffer when no run was read.
    zero_up_to(out.size());
    return {};
}

core::Result<std::vector<std::uint8_t>> read_runs_range(const RawMftSource& source, std::uint64_t bytes_per_cluster,
    const std::vector<DataRun>& runs, std::uint64_t start, std::uint64_t length)
{
    // Where size_t is narrower than 64 bits, a plain cast would cut the length and return a
    // shorter buffer as if it were complete.
    const auto count = core::checked_cast<std::size_t>(length);
    if (!count)
        return core::fail(
            core::ErrorCode::Overflow, fmt::format("stream range of {} bytes does not fit in memory", length));
    std::vector<std::uint8_t> bytes(*count);
    TRY_VOID(read_runs_into(source, bytes_per_cluster, runs, start, bytes));
    return bytes;
}

core::Result<std::vector<std::uint8_t>> read_stream_prefix(
    const RawMftSource& source, core::Bytes record, std::uint64_t max_bytes)
{
    const DataRunList list = TRY(decode_data_runs(record));
    return read_runs_range(
        source, source.geometry.bytes_per_cluster, list.runs, 0, std::min(list.data_size, max_bytes));
}

std::optional<std::vector<std::uint8_t>> read_stream_tail(
    std::uint64_t bytes_per_cluster, platform::RandomAccessReader& reader, core::Bytes record, std::uint64_t max_bytes)
{
    // The decoding error is dropped: callers learn only that there is no tail.
    const auto list = decode_data_runs(record);
    if (!list || bytes_per_cluster == 0)
        return std::nullopt;
    std::uint64_t const want = std::min(list->data_size, max_bytes);
    const auto want_bytes = core::checked_cast<std::size_t>(want);
    if (!want_bytes || want == 0)
        return std::nullopt;
    std::uint64_t const tail_start = list->data_size - want;
    std::vector<std::uint8_t> tail;
    tail.reserve(*want_bytes);
    std::vector<std::uint8_t> cluster;
    // With 4096-byte clusters, a data size of 10000 and max_bytes 3000, tail_start is 7000. In a
    // run of 3 clusters from VCN 0, index starts at 1 and inner at 2904; the reads take 1192 and
    // then 1808 bytes.
    for (const DataRun& run : list->runs) {
        std::uint64_t const run_start = saturating_mul(run.vcn, bytes_per_cluster);
        std::uint64_t const run_end
            = core::saturating_add(run_start, saturating_mul(run.length_clusters, bytes_per_cluster));
        if (run_end <= tail_start)
            continue;
        // tail_start + want equals the data size, so the sum cannot wrap.
        if (run_start >= tail_start + want)
            break;
        if (run.is_sparse())
            continue;
        std::uint64_t const skip = tail_start > run_start ? tail_start - run_start : 0;
        std::uint64_t index = skip / bytes_per_cluster;
        std::uint64_t inner = skip % bytes_per_cluster;
        // inner applies to the first cluster read in a run; the loop step resets it so that later
        // clusters are read from their first byte.
        for (; index < run.length_clusters && tail.size() < want; ++index, inner = 0) {
            const auto cluster_number = core::checked_add(static_cast<std::uint64_t>(run.lcn), index);
            const auto base = cluster_number ? core::checked_mul(*cluster_number, bytes_per_cluster) : std::nullopt;
            if (!base)
                return std::nullopt;
            const auto offset = core::checked_add(*base, inner);
            if (!offset)
                return std::nullopt;
            // Stops at the cluster's end or at the bytes still wanted, whichever comes first, so
            // the tail never grows past want.
            std::size_t const count = static_cast<std::size_t>(std::min(want - tail.size(), bytes_per_cluster - inner));
            cluster.resize(count);
            if (!reader.read_exact_at(*offset, cluster))
                return std::nullopt;
            tail.insert(tail.end(), cluster.begin(), cluster.end());
        }
        if (tail.size() >= want)
            break;
    }
    // Reached with nothing read when, for example, the whole range lies in sparse runs.
    if (tail.empty())
        return std::nullopt;
    return tail;
}

} // namespace quillmar::ntfs

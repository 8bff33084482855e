// A non-resident stream read through its run list as positioned reads, so that code written for a device or a file
// reads a stream of the volume the same way.
#pragma once

#include <cstdint>
#include <span>

#include "ntfs/data_runs.h"
#include "ntfs/raw_stream.h"
#include "platform/random_access_reader.h"

namespace quillmar::ntfs {

class RunListReader final : public platform::RandomAccessReader {
public:
    /// The stream of runs on source's volume, data_size bytes long. The source's reader must outlive this one.
    RunListReader(const RawMftSource& source, DataRunList runs)
        : m_source(source)
        , m_runs(std::move(runs))
    {
    }

    /// Bytes of the stream at offset; holes and parts no run covers read as zeros. Fewer bytes only at the
    /// stream's end; a failed volume read is Io.
    [[nodiscard]] core::Result<std::size_t> read_at(std::uint64_t offset, std::span<std::uint8_t> out) override;
    std::uint64_t size_bytes() const override { return m_runs.data_size; }

    const DataRunList& runs() const { return m_runs; }

private:
    RawMftSource m_source;
    DataRunList m_runs;
};

} // namespace quillmar::ntfs

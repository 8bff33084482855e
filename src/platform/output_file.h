// Where exported and recovered bytes go: a sink interface, a sink over a descriptor someone else opened, and a new
// file that appears under its final name only once it is complete.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/byte_reader.h"
#include "core/result.h"

namespace quillmar::platform {

/// A destination for bytes written in order.
class ByteSink {
public:
    virtual ~ByteSink() = default;
    /// Writes all bytes or fails; a partial write is retried until done.
    [[nodiscard]] virtual core::Result<void> write_all(core::Bytes bytes) = 0;
};

/// Writes into a descriptor it does not own (one the privileged service or a recovery job opened).
class DescriptorSink final : public ByteSink {
public:
    explicit DescriptorSink(int descriptor)
        : m_descriptor(descriptor)
    {
    }
    [[nodiscard]] core::Result<void> write_all(core::Bytes bytes) override;

private:
    int m_descriptor;
};

/// A new file written under a temporary name in the destination's folder and renamed over the destination by
/// commit(). Dropped without commit, it removes the temporary file, so a failed export leaves nothing behind.
class OutputFile final : public ByteSink {
public:
    /// Creates the temporary file beside final_path (mode 0644). Fails when the folder is missing
    /// or not writable.
    [[nodiscard]] static core::Result<OutputFile> create_beside(const std::string& final_path);

    OutputFile(OutputFile&& other) noexcept;
    OutputFile& operator=(OutputFile&&) = delete;
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    ~OutputFile() override;

    [[nodiscard]] core::Result<void> write_all(core::Bytes bytes) override;
    /// Flushes to disk, closes and renames the file to its final name (replacing a file of that name).
    [[nodiscard]] core::Result<void> commit();

    std::uint64_t bytes_written() const { return m_bytes_written; }
    int descriptor() const { return m_descriptor; }
    const std::string& temporary_path() const { return m_temporary_path; }

private:
    OutputFile(int descriptor, std::string temporary_path, std::string final_path)
        : m_descriptor(descriptor)
        , m_temporary_path(std::move(temporary_path))
        , m_final_path(std::move(final_path))
    {
    }

    int m_descriptor { -1 };
    std::string m_temporary_path;
    std::string m_final_path;
    std::uint64_t m_bytes_written { 0 };
};

/// Makes contents the whole of path (creating it or replacing it): written beside it and renamed over it once
/// complete, so the file never holds a part. Fails as create_beside, write_all and commit do.
[[nodiscard]] core::Result<void> replace_file_contents(const std::string& path, std::string_view contents);

} // namespace quillmar::platform

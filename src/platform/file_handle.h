// An open, read-only file or block device: the handle every raw volume, disk and image read goes through.
#pragma once

#include <cstdint>
#include <string>

#include "platform/owned_descriptor.h"
#include "platform/random_access_reader.h"

namespace quillmar::platform {

/// Owns one descriptor opened for reading. Reads are positioned (pread), so one handle may serve several threads.
/// A handle may be narrowed to a window (a partition inside a whole-disk image): offsets then count from the
/// window's start and the size is the window's length.
class FileHandle final : public RandomAccessReader {
public:
    /// Opens a regular file or a block device at a native path read-only (never creating or truncating, following
    /// links), without waiting on a FIFO. Errors: NotFound, AccessDenied, InvalidArgument (a folder, a character
    /// device, a FIFO, a socket), Io; the message names the path and the OS error.
    [[nodiscard]] static core::Result<FileHandle> open_read_only(const std::string& native_path);

    /// Opens the regular file at a native path read-only, without following a link at its last component and
    /// without waiting on a FIFO, so what is opened is the entry at that very place. NotFound, AccessDenied,
    /// InvalidArgument for a link there or anything but a regular file, Io; the message names the path.
    [[nodiscard]] static core::Result<FileHandle> open_regular_file(const std::string& native_path);

    /// Takes ownership of an open descriptor of a regular file or a block device (one received from the privileged
    /// service, say); refuses any other, leaving it with the caller, with InvalidArgument.
    [[nodiscard]] static core::Result<FileHandle> adopt(int descriptor);

    FileHandle(FileHandle&& other) noexcept = default;
    FileHandle& operator=(FileHandle&& other) noexcept = default;
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    ~FileHandle() override = default;

    /// Narrows the handle to [start, start + length) of the current view; OutOfRange when it does not fit.
    [[nodiscard]] core::Result<void> restrict_to(std::uint64_t start_bytes, std::uint64_t length_bytes);

    [[nodiscard]] core::Result<std::size_t> read_at(std::uint64_t offset, std::span<std::uint8_t> out) override;
    std::uint64_t size_bytes() const override { return m_length_bytes; }

    int descriptor() const { return m_descriptor.get(); }
    /// Gives the descriptor up (to pass it to another process, say); the handle reads nothing afterwards.
    [[nodiscard]] OwnedDescriptor release_descriptor() && { return std::move(m_descriptor); }
    /// Where the view starts in the underlying file or device, in bytes.
    std::uint64_t window_start_bytes() const { return m_start_bytes; }
    bool is_block_device() const { return m_is_block_device; }

private:
    FileHandle(OwnedDescriptor descriptor, std::uint64_t length_bytes, bool is_block_device)
        : m_descriptor(std::move(descriptor))
        , m_length_bytes(length_bytes)
        , m_is_block_device(is_block_device)
    {
    }

    OwnedDescriptor m_descriptor;
    std::uint64_t m_start_bytes { 0 };
    std::uint64_t m_length_bytes { 0 };
    bool m_is_block_device { false };
};

} // namespace quillmar::platform

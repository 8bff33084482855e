// A file opened for appending: each write lands at the file's end, also when other processes append to it.
#pragma once

#include <string>

#include "platform/output_file.h"
#include "platform/owned_descriptor.h"

namespace quillmar::platform {

/// Owns a descriptor opened with O_APPEND. The file may be read, appended to or deleted by others meanwhile.
class AppendFile final : public ByteSink {
public:
    /// Opens path for appending, creating it (mode 0644) when missing.
    [[nodiscard]] static core::Result<AppendFile> open(const std::string& path);

    AppendFile(AppendFile&& other) noexcept = default;
    AppendFile& operator=(AppendFile&&) = delete;
    AppendFile(const AppendFile&) = delete;
    AppendFile& operator=(const AppendFile&) = delete;
    ~AppendFile() override = default;

    /// Unbuffered: the bytes are in the file when this returns.
    [[nodiscard]] core::Result<void> write_all(core::Bytes bytes) override;

private:
    explicit AppendFile(OwnedDescriptor descriptor)
        : m_descriptor(std::move(descriptor))
    {
    }

    OwnedDescriptor m_descriptor;
};

} // namespace quillmar::platform

// A volume, disk or image opened for raw reading: the reader, the address it was resolved to once, and the way to
// open another handle on the same device by the same route (for workers that read in parallel).
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/result.h"
#include "platform/device_paths.h"
#include "platform/random_access_reader.h"

namespace quillmar::ipc {

using VolumeReader = std::unique_ptr<platform::RandomAccessReader>;

class OpenedVolume {
public:
    /// Opens another handle on the device this volume was opened on, by the same route.
    using HandleOpener = std::function<core::Result<VolumeReader>()>;

    /// A volume over a reader the caller made; without another_handle no further handle can be opened.
    OpenedVolume(platform::DeviceAddress address, VolumeReader reader, HandleOpener another_handle = {})
        : m_address(std::move(address))
        , m_reader(std::move(reader))
        , m_another_handle(std::move(another_handle))
    {
    }

    const platform::DeviceAddress& address() const { return m_address; }
    /// Reads are positioned, so one reader may serve several threads.
    platform::RandomAccessReader& reader() const { return *m_reader; }
    /// The volume's letter; none for a disk or an image named by its path.
    std::optional<char> letter() const { return m_address.letter; }
    /// The text the volume was named by ("\\.\X:" for a letter).
    const std::string& device_text() const { return m_address.device_text; }
    /// "X:\" for a volume letter, else the text it was named by.
    const std::string& root_name() const { return m_address.root_name; }

    /// A new handle on the same device, read-only, by the route that opened this one. Unsupported for a volume made
    /// over a reader without that route.
    [[nodiscard]] core::Result<VolumeReader> open_another_handle() const
    {
        if (!m_another_handle)
            return core::fail(core::ErrorCode::Unsupported, m_address.device_text + ": no second handle can be opened");
        return m_another_handle();
    }

private:
    platform::DeviceAddress m_address;
    VolumeReader m_reader;
    HandleOpener m_another_handle;
};

} // namespace quillmar::ipc

// The one way volumes, disks and images are opened for raw reading: the text or letter is resolved once against
// the drive table, opened directly, and only when that is denied, through the privileged service, which passes back a
// descriptor it opened. The caller gets an opened volume either way and cannot tell the two routes apart.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

#include "core/result.h"
#include "ipc/opened_volume.h"
#include "platform/device_paths.h"

namespace quillmar::ipc {

class VolumeOpener {
public:
    /// The direct read-only open of a resolved device.
    using DirectOpen = std::function<core::Result<VolumeReader>(const platform::DeviceAddress& address)>;

    /// The program's opener: the direct open of the address's target, the service on AccessDenied.
    VolumeOpener() = default;
    /// Another direct open (tests deny or refuse opens with it, as running as root nothing is denied); the service
    /// still follows an AccessDenied error.
    explicit VolumeOpener(DirectOpen direct)
        : m_direct(std::move(direct))
    {
    }

    /// An opener that never asks the service: the direct open's error, AccessDenied included, is the answer. The
    /// privileged service opens this way, since asking would only call itself.
    [[nodiscard]] static VolumeOpener direct_only();

    /// A device text ("\\.\E:", "\\.\PhysicalDrive1"), a drive path "X:\rest" or a native path, resolved against the
    /// current drive table once. Errors: the resolution's (NotFound, InvalidArgument), then the direct open's;
    /// only an AccessDenied direct open asks the service, and when the service fails as well that first
    /// AccessDenied error is returned and the service's dropped.
    [[nodiscard]] core::Result<OpenedVolume> open(std::string_view text) const;
    /// A drive letter, resolved against the current drive table once ("\\.\X: no drive X:" when it lacks it).
    [[nodiscard]] core::Result<OpenedVolume> open(char letter) const;
    /// A physical disk by its number, resolved against the current drive table once.
    [[nodiscard]] core::Result<OpenedVolume> open_disk(std::uint32_t disk_number) const;
    /// An address resolved before.
    [[nodiscard]] core::Result<OpenedVolume> open(platform::DeviceAddress address) const;

private:
    [[nodiscard]] core::Result<VolumeReader> open_reader(const platform::DeviceAddress& address) const;

    DirectOpen m_direct;
    bool m_asks_service { true };
};

/// VolumeOpener().open(text): the program's opener.
[[nodiscard]] core::Result<OpenedVolume> open_volume(std::string_view text);
/// VolumeOpener().open(letter).
[[nodiscard]] core::Result<OpenedVolume> open_volume(char letter);

} // namespace quillmar::ipc

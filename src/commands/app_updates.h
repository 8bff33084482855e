// The update check and the installer start, which the window shell owns: the commands only run them on the pool and
// pass their answers on.
#pragma once

#include <string>

#include "core/result.h"

namespace quillmar::commands {

class AppUpdates {
public:
    virtual ~AppUpdates() = default;
    /// The UpdateInfo record as compact JSON, or the failure text.
    [[nodiscard]] virtual core::Expected<std::string, std::string> check_for_update() = 0;
    /// Downloads and starts the installer of download_url and asks the shell to exit; the failure text otherwise.
    [[nodiscard]] virtual core::Expected<void, std::string> install_update(const std::string& download_url) = 0;
};

} // namespace quillmar::commands

// The window: a GTK 3 window holding a WebKitGTK 4.1 view. The page comes from the custom scheme
// "quillmar://app/" (no network listener), served from the embedded files with the page's policy; the shell's
// scripts are injected into that page alone; calls arrive through the script message handler "quillmar" and answers
// and events go back as evaluated script. Dialogs are GTK's, shown on the main loop.
#pragma once

#include <memory>
#include <string>

#include "app/app_context.h"
#include "app/shell.h"
#include "core/result.h"

namespace quillmar::app {

/// Whether a display can be opened (initialises GTK when it can).
[[nodiscard]] bool open_display();

/// The window shell for the context; GTK must be initialised (open_display). The reason when the view cannot be made.
[[nodiscard]] core::Expected<std::unique_ptr<Shell>, std::string> make_window_shell(const AppContext& context);

/// The only addresses the window opens outside itself: web, mail and telephone.
[[nodiscard]] bool is_openable_address(std::string_view url);

} // namespace quillmar::app

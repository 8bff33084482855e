// The scripts both transports inject into the page before any of its own: the shell's page interface
// (window.quillmarShell: invoke, listen), the native-dialog plug-in (alert, confirm, the bridge's in-page dialogs)
// and the link opener (openUrl, "_blank" links). They are not page files: no request can fetch them from the
// window's scheme, and the bridge serves them only under its token.
#pragma once

#include <array>
#include <string_view>

namespace quillmar::app {

// Defined in the generated table, from src/app/scripts/.
extern const char* const shell_interface_script;
extern const char* const dialog_plugin_script;
extern const char* const link_opener_script;

/// The three, in injection order.
[[nodiscard]] inline std::array<std::string_view, 3> injected_scripts()
{
    return { shell_interface_script, dialog_plugin_script, link_opener_script };
}

} // namespace quillmar::app

// The native file and folder dialogs as the commands ask for them: a request in, the chosen path or none out. The
// window shell and the browser bridge each provide one; tests script one.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace quillmar::commands {

enum class DialogKind {
    ChooseFolder,
    OpenFile, ///< one existing file
    SaveFile,
};

/// A named group of file extensions (without dots), offered in the order given.
struct DialogFilter {
    std::string name;
    std::vector<std::string> extensions;
    bool operator==(const DialogFilter&) const = default;
};

struct DialogRequest {
    DialogKind kind { DialogKind::ChooseFolder };
    std::string title;
    std::vector<DialogFilter> filters;
    std::optional<std::string> default_name; ///< the proposed file name of a save dialog
};

class DialogProvider {
public:
    virtual ~DialogProvider() = default;
    /// Shows the dialog and waits until the user closes it: the chosen path as text, or none when cancelled.
    /// Called on a pool thread, never on the main thread; several calls may be open at once.
    [[nodiscard]] virtual std::optional<std::string> show_dialog(const DialogRequest& request) = 0;
};

} // namespace quillmar::commands

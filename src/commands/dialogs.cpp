// The dialog requests.
#include "commands/dialogs.h"

namespace quillmar::commands {

// Builds plain request data without showing a dialog; the pick commands hand the result to the
// DialogProvider. A folder request leaves filters empty and default_name unset, so only the kind
// and the title count.
DialogRequest folder_dialog_request(std::string title)
{
    DialogRequest request;
    request.kind = DialogKind::ChooseFolder;
    request.title = std::move(title);
    return request;
}

DialogRequest image_file_dialog_request(std::string title)
{
    DialogRequest request;
    request.kind = DialogKind::OpenFile;
    request.title = std::move(title);
    request.filters.push_back({ "Image", { "dd", "img", "raw", "vhd", "vhdx", "vmdk", "dmg", "iso" } });
    return request;
}

DialogRequest save_scan_file_dialog_request(std::string default_name)
{
    DialogRequest request;
    request.kind = DialogKind::SaveFile;
    request.title = "Save Scan Info";
    request.filters.push_back({ "JSON", { "json" } });
    request.filters.push_back({ "Scan", { "scan" } });
    // The parameter is the function's own copy, so moving from it leaves the name held by the
    // pick_save_file body intact.
    request.default_name = std::move(default_name);
    return request;
}

} // namespace quillmar::commands

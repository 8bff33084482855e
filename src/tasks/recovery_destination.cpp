// The recovery job's destination folder.
#include "tasks/recovery_destination.h"

#include <algorithm>
#include <vector>

#include "foundation/temp_cleanup.h"
#include "i18n/localizer.h"
#include "tasks/checked_folder.h"
#include "tasks/file_recovery.h"
#include "tasks/source_volume_guard.h"

namespace quillmar::tasks {

namespace {

std::vector<FolderPlace> emptied_folders()
{
    std::vector<FolderPlace> places;
    for (const std::filesystem::path& folder : foundation::folders_emptied_at_exit())
        places.push_back(FolderPlace::of(folder));
    return places;
}

template <typename Destination> bool lies_in_any(const std::vector<FolderPlace>& folders, const Destination& place)
{
    return std::any_of(folders.begin(), folders.end(), [&](const FolderPlace& folder) { return folder.holds(place); });
}

} // namespace

core::Expected<platform::FolderHandle, std::string> open_recovery_destination(
    const std::string& destination, const ScannedSource& source, const std::function<void()>& after_check)
{
    // A relative path would land wherever the program happens to run, which the user never sees.
    const std::filesystem::path path = native_path(destination);
    if (!path.is_absolute())
        return core::failure(i18n::translate("recovery-dest-not-absolute"));
    const std::vector<FolderPlace> emptied = emptied_folders();
    const auto refusal = [&](const auto& place) -> std::optional<std::string> {
        if (source.holds_destination(place))
            return i18n::translate("recovery-dest-on-source");
        if (lies_in_any(emptied, place))
            return i18n::translate("recovery-dest-in-work-folder");
        return std::nullopt;
    };
    if (auto refused = refusal(path))
        return core::failure(std::move(*refused));
    if (after_check)
        after_check();
    // The path is followed afresh from here: a link swapped meanwhile leads elsewhere than was judged, so each
    // folder is judged again as it is opened or made.
    auto opened = open_checked_folder(
        path, [&](const platform::FolderHandle& folder) -> std::optional<std::string> { return refusal(folder); });
    if (opened)
        return std::move(*opened);
    if (opened.error().kind == CheckedFolderFailure::Kind::Refused)
        return core::failure(std::move(opened.error().text));
    return core::failure(i18n::translate("recovery-dest-create-failed"));
}

} // namespace quillmar::tasks

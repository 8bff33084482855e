// Checked folders, made one level at a time from open folders.
#include "tasks/checked_folder.h"

#include <vector>

#include <fmt/format.h>

namespace quillmar::tasks {

namespace {

using Failure = CheckedFolderFailure;

auto cannot_make(std::string text)
{
    return core::failure(Failure { Failure::Kind::CannotMake, std::move(text) });
}

} // namespace

core::Expected<platform::FolderHandle, CheckedFolderFailure> open_checked_folder(
    const std::filesystem::path& path, const FolderJudge& judge)
{
    if (!path.is_absolute())
        return cannot_make(fmt::format("{} is not an absolute path", path.string()));
    // The nearest folder that exists, and the parts below it, outermost last.
    std::vector<std::filesystem::path> missing;
    std::filesystem::path existing = path;
    auto opened = platform::FolderHandle::open(existing);
    while (!opened && opened.error().code == core::ErrorCode::NotFound && existing.has_relative_path()) {
        missing.push_back(existing.filename());
        existing = existing.parent_path();
        opened = platform::FolderHandle::open(existing);
    }
    if (!opened)
        return cannot_make(std::move(opened.error().message));

    std::vector<platform::FolderHandle> chain;
    chain.push_back(std::move(*opened));
    if (auto refusal = judge(chain.back()))
        return core::failure(Failure { Failure::Kind::Refused, std::move(*refusal) });
    for (auto part = missing.rbegin(); part != missing.rend(); ++part) {
        // A trailing separator leaves an empty part.
        if (part->empty() || *part == ".")
            continue;
        // The folder ".." leads back to is the one this walk came from; above the nearest existing folder the
        // walk has no open folder to go to.
        if (*part == "..") {
            if (chain.size() < 2)
                return cannot_make(fmt::format("{} climbs above {}", path.string(), existing.string()));
            chain.pop_back();
            continue;
        }
        auto child = chain.back().enter_child_folder(part->string());
        if (!child)
            return cannot_make(std::move(child.error().message));
        if (auto refusal = judge(*child))
            return core::failure(Failure { Failure::Kind::Refused, std::move(*refusal) });
        chain.push_back(std::move(*child));
    }
    return std::move(chain.back());
}

} // namespace quillmar::tasks

// Result path forms in both directions: Windows paths to tree paths and short forms, tree paths to output layouts.
#include "index/path_forms.h"

#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "core/utf16.h"
#include "core/windows_path.h"
#include "index/tree_path.h"
#include "index/volume_paths.h"

namespace quillmar::index {

namespace {

using core::is_ascii_letter;

// The byte length of the UTF-8 character that begins text (1 for a stray continuation byte).
std::size_t first_character_length(std::string_view text)
{
    // The lead byte alone tells the length, and the final min keeps a truncated character inside
    // text: 0xE4 announces 3 bytes, but with one byte after it the result is 2. text must not be
    // empty, as front() is read unchecked.
    const auto lead = static_cast<unsigned char>(text.front());
    std::size_t length = 1;
    if (lead >= 0xF0)
        length = 4;
    else if (lead >= 0xE0)
        length = 3;
    else if (lead >= 0xC0)
        length = 2;
    return std::min(length, text.size());
}

// Each segment brings its own leading '/', so no segments give an empty string rather than "/",
// and callers can append the result straight after a folder name. E, a, b from index 1 give
// "/a/b".
std::string slash_joined(const std::vector<std::string_view>& segments, std::size_t first)
{
    std::string joined;
    for (std::size_t i = first; i < segments.size(); ++i) {
        joined.push_back('/');
        joined.append(segments[i]);
    }
    return joined;
}

// True when the file named by path lies in a named folder: its parent exists and is no root such as E:\.
bool lies_in_named_folder(std::string_view path)
{
    const auto parent = core::path_parent(path);
    return parent && !core::path_file_name(*parent).empty();
}

bool is_recover_name(std::string_view path)
{
    // The prefix is compared with case, and a name whose bytes are not valid UTF-8 does not count
    // even when the prefix fits.
    const std::string_view name = core::path_file_name(path);
    return name.starts_with("RECOVER_") && core::is_valid_utf8(name);
}

bool wants_nameless_folder(std::string_view path, bool nameless_layout)
{
    return nameless_layout && (lies_in_named_folder(path) || is_recover_name(path));
}

// T, D and R2 of the exFAT forms: the volume form's tree path, its drive and the rest without a repeated drive.
struct DriveForm {
    std::string tree_path;
    std::string drive;
    std::string rest;
};

// Builds the parts in a fixed order: map the path to its volume form, turn that into a tree path,
// split off the drive, then remove one repeat of it. A tree path /E/E/dir/a.txt gives drive E and
// rest /dir/a.txt.
DriveForm drive_form(std::string_view path)
{
    DriveForm form;
    form.tree_path = tree_path_from_windows(volume_form_path(path));
    auto [drive, rest] = split_drive_component(form.tree_path);
    // Must run before drive is moved into the form, since the comparison still needs it.
    form.rest = strip_drive_segment(drive, rest);
    form.drive = std::move(drive);
    return form;
}

// Grouping folders in front of a relative output path; each matches with its closing "/" only.
constexpr std::array<std::string_view, 11> grouping_prefixes { "Scan Results/", "Lost Files/Nameless Files/",
    "Lost Files/Extra Found Files/", "Extra Found Files/", "Lost Files/", "Deleted/", "Lost Path/", "Deep Recovery/",
    "Recycle Bin/", "Nameless Files/", "Formatted Recovery/" };

void drop_leading_slashes(std::string_view& text)
{
    while (!text.empty() && text.front() == '/')
        text.remove_prefix(1);
}

// Removes the whole first segment when it equals word, with the "/" after it; false when it does not.
bool drop_leading_segment(std::string_view& text, std::string_view word)
{
    // Text that is the whole word leaves nothing behind. Otherwise a '/' must follow, so
    // "Deleted2/a" does not lose "Deleted".
    if (text == word) {
        text = {};
        return true;
    }
    if (text.size() > word.size() && text.starts_with(word) && text[word.size()] == '/') {
        text.remove_prefix(word.size() + 1);
        return true;
    }
    return false;
}

// One output segment made safe to join below the destination: trailing ':' removed, control characters replaced;
// empty when nothing usable is left.
std::string output_segment(std::string_view segment)
{
    // A drive segment such as "E:" becomes "E", and a segment of colons alone becomes empty.
    while (!segment.empty() && segment.back() == ':')
        segment.remove_suffix(1);
    std::string safe(segment);
    for (char& c : safe) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F || c == '\\')
            c = '_';
    }
    // Tested after the colons are gone, so "..:" is caught as well as "..".
    if (safe == "." || safe == "..")
        return {};
    return safe;
}

} // namespace

std::string tree_path_from_windows(std::string_view path)
{
    const std::string text = with_forward_slashes(path);
    if (!text.empty()) {
        // The colon is looked for after the first whole character, not the first byte, so a drive
        // label outside ASCII is recognised too and never cut in half.
        const std::size_t letter_length = first_character_length(text);
        if (text.size() > letter_length && text[letter_length] == ':') {
            const std::string_view letter = std::string_view(text).substr(0, letter_length);
            std::string_view rest = std::string_view(text).substr(letter_length + 1);
            if (rest.empty() || rest == "/")
                return fmt::format("/{}", letter);
            // Removes the slash that the format string puts back, so C:/a.txt and C:a.txt both
            // become /C/a.txt.
            if (rest.front() == '/')
                rest.remove_prefix(1);
            return fmt::format("/{}/{}", letter, rest);
        }
    }
    return normalize_tree_path(text);
}

std::pair<std::string, std::string> split_drive_component(std::string_view text)
{
    // The segments are views into normalized, which therefore has to stay alive until the results
    // are built.
    const std::string normalized = normalize_tree_path(text);
    const auto segments = tree_path_segments(normalized);
    if (segments.empty())
        return { std::string {}, normalized };
    // The letter's case is kept: /e/dir gives "e" and "/dir", while /Users/a gives an empty drive
    // and "/Users/a".
    if (segments.front().size() == 1 && is_ascii_letter(segments.front().front()))
        return { std::string(segments.front()), slash_joined(segments, 1) };
    return { std::string {}, slash_joined(segments, 0) };
}

std::string strip_drive_segment(std::string_view drive, std::string_view path)
{
    if (drive.empty() || path.empty())
        return std::string(path);
    const std::string normalized = normalize_tree_path(path);
    const auto segments = tree_path_segments(normalized);
    // Takes off one segment at most: drive E turns /E/E/x into /E/x and /e/x into /x.
    if (!segments.empty() && core::equals_ascii_insensitive(segments.front(), drive))
        return slash_joined(segments, 1);
    return normalized;
}

std::string volume_form_path(std::string_view path)
{
    // Looks at the first character only, without checking for a colon: E:\a.txt is mapped with the
    // root E:\, and \\?\a.txt with H:\.
    const char letter = !path.empty() && is_ascii_letter(path.front()) ? path.front() : 'H';
    return map_lost_files_path(path, std::string { letter, ':', '\\' });
}

std::string lost_files_path(std::string_view path, bool nameless_layout)
{
    const DriveForm form = drive_form(path);
    if (form.drive.empty())
        return fmt::format("/Lost Files{}", form.tree_path);
    // This test reads the original path, not the rewritten form, because folder and file name are
    // judged as they stood before mapping.
    if (!wants_nameless_folder(path, nameless_layout))
        return fmt::format("/Lost Files/{}/Deleted{}", form.drive, form.rest);
    // A rest that is empty or already holds "/Lost Files" is not appended, which would nest the
    // grouping folders. The file name alone is used instead: /Lost Files/dir/a.txt on E ends as
    // /Lost Files/E/Nameless Files/a.txt.
    if (!form.rest.empty() && form.rest.find("/Lost Files") == std::string::npos)
        return fmt::format("/Lost Files/{}/Nameless Files{}", form.drive, form.rest);
    std::string_view name = core::path_file_name(path);
    // Keeps the result from ending in a bare '/'.
    if (name.empty())
        name = "unknown";
    return fmt::format("/Lost Files/{}/Nameless Files/{}", form.drive, name);
}

std::string extra_found_path(std::string_view path)
{
    const DriveForm form = drive_form(path);
    if (form.drive.empty())
        return fmt::format("/Lost Files/Extra Found Files{}", form.tree_path);
    // rest is empty or starts with '/', so no separator belongs in the format string.
    return fmt::format("/Lost Files/{}/Extra Found Files{}", form.drive, form.rest);
}

std::string nameless_files_path(std::string_view path, bool nameless_layout)
{
    // Keeps the drive inside the tree path, below the grouping folder: with the nameless layout
    // C:\dir\a.txt gives /Lost Files/Nameless Files/C/dir/a.txt, while C:\a.txt, lying in the
    // root, gives /Lost Files/C/a.txt.
    const std::string tree_path = tree_path_from_windows(path);
    if (wants_nameless_folder(path, nameless_layout))
        return fmt::format("/Lost Files/Nameless Files{}", tree_path);
    return fmt::format("/Lost Files{}", tree_path);
}

std::string lost_deleted_folder_path(char letter, std::string_view path)
{
    // The prefix is stripped with the letter as given; only the letter in the result is
    // upper-cased.
    const std::string rest = strip_drive_prefix(path, letter);
    const char drive = core::ascii_upper(letter);
    if (rest.empty())
        return fmt::format("/Lost Files/{}/Deleted", drive);
    return fmt::format("/Lost Files/{}/Deleted/{}", drive, rest);
}

std::string lost_path_root(std::string_view path, bool virtual_root_layout, std::string_view lost_folder)
{
    std::string tree_path = tree_path_from_windows(path);
    if (!virtual_root_layout)
        return tree_path;
    // Searches the path as passed in, before slashes are converted, by exact substring. An empty
    // lost_folder is found in every path.
    if (path.find(lost_folder) != std::string_view::npos)
        return fmt::format("/Lost Path{}", tree_path);
    return fmt::format("/Deleted{}", tree_path);
}

std::vector<std::string> relative_output_path(std::string_view tree_path)
{
    // text is a view into cut, so cut must live until the segments are copied out.
    const std::string cut = display_path(normalize_tree_path(tree_path));
    std::string_view text = cut;
    drop_leading_slashes(text);

    // Starts over from the first prefix after each removal, so stacked grouping folders all come
    // off: "Lost Files/Deleted/a.txt" shrinks to "Deleted/a.txt", then "a.txt". The loop ends
    // because each round shortens text.
    for (bool removed = true; removed;) {
        removed = false;
        for (const std::string_view prefix : grouping_prefixes) {
            if (text.starts_with(prefix)) {
                text.remove_prefix(prefix.size());
                removed = true;
                break;
            }
        }
    }

    std::string rearranged;
    const std::size_t first_slash = text.find('/');
    // Handles a drive letter followed by its own grouping folder, which the prefixes above cannot
    // reach. "E/Deleted/E/dir/a.txt" loses "Deleted" and the repeated "E" and is rebuilt as
    // "E/dir/a.txt".
    if (first_slash == 1 && is_ascii_letter(text.front())) {
        const std::string_view letter = text.substr(0, 1);
        std::string_view rest = text.substr(2);
        drop_leading_slashes(rest);
        bool rebuilt = false;
        if (drop_leading_segment(rest, "Deleted")) {
            drop_leading_slashes(rest);
            // The repeated letter may be all that is left, or a leading segment; a name such as
            // "Extra" that merely begins with it is kept.
            if (rest == letter)
                rest = {};
            else if (rest.size() > 1 && rest.starts_with(letter) && rest[1] == '/')
                rest.remove_prefix(2);
            drop_leading_slashes(rest);
            rebuilt = true;
        } else if (drop_leading_segment(rest, "Nameless Files")) {
            rebuilt = true;
        }
        if (rebuilt) {
            // letter and rest still point into cut, so the new text gets its own buffer, declared
            // outside this block because text refers to it afterwards.
            rearranged = rest.empty() ? std::string(letter) : fmt::format("{}/{}", letter, rest);
            text = rearranged;
        }
    }

    std::vector<std::string> segments;
    for (const std::string_view segment : tree_path_segments(text)) {
        std::string safe = output_segment(segment);
        // Segments with nothing usable are dropped, not replaced, so the result can have fewer
        // segments than the tree path.
        if (!safe.empty())
            segments.push_back(std::move(safe));
    }
    return segments;
}

std::optional<char> drive_letter_of_tree_path(std::string_view tree_path)
{
    // Works on the cleaned segments, so both /E:/dir and /Lost Files/e/Deleted/x give E.
    const auto segments = relative_output_path(tree_path);
    if (segments.empty() || segments.front().size() != 1 || !is_ascii_letter(segments.front().front()))
        return std::nullopt;
    return core::ascii_upper(segments.front().front());
}

std::optional<std::pair<char, std::string>> exfat_folder_drive_path(std::string_view tree_path)
{
    const auto letter = drive_letter_of_tree_path(tree_path);
    if (!letter)
        return std::nullopt;
    const std::string normalized = normalize_tree_path(tree_path);
    const std::vector<std::string> segments = relative_output_path(tree_path);
    auto joined_from = [&](std::size_t first) {
        std::string joined;
        for (std::size_t i = first; i < segments.size(); ++i) {
            if (!joined.empty())
                joined.push_back('/');
            joined.append(segments[i]);
        }
        return joined;
    };
    // Deleted items are stored in their drive's virtual root "/X:/Deleted": below it lies the folder's path on
    // the volume, and the root itself is the empty path.
    const auto stored = tree_path_segments(normalized);
    // "E:" is two characters long, so relative_output_path leaves "Deleted" in place as the second
    // segment. Skipping two segments turns /E:/Deleted/dir into "dir", and /E:/Deleted into the
    // empty path.
    if (stored.size() >= 2 && stored[0].size() == 2 && stored[0][1] == ':' && core::ascii_upper(stored[0][0]) == *letter
        && stored[1] == "Deleted")
        return std::pair<char, std::string> { *letter, joined_from(std::min<std::size_t>(2, segments.size())) };
    // Both slashes are required, so a path that merely ends in "/Deleted" gives none here.
    if (normalized.find("/Deleted/") == std::string::npos)
        return std::nullopt;
    const std::string joined = joined_from(0);
    const std::string repeated { *letter, '/' };
    std::string_view rest = joined;
    // The joined path still starts with the drive: /Lost Files/E/Deleted/dir/sub joins to
    // "E/dir/sub" and is cut to "dir/sub".
    while (rest.starts_with(repeated))
        rest.remove_prefix(repeated.size());
    drop_leading_slashes(rest);
    return std::pair<char, std::string> { *letter, std::string(rest) };
}

} // namespace quillmar::index

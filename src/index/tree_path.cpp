// Tree-path normalisation and parents.
#include "index/tree_path.h"

#include <algorithm>

namespace quillmar::index {

// Brings path texts into one slash-separated form and takes them apart into parents, segments and
// a readable form without inode keys. Normalising first tests the text and builds a new one only
// when the test fails, so clean input costs no copy in the view variant. The functions returning
// views point into their argument, the scratch string or a static text, so those must outlive the
// result.
static bool is_normalized(std::string_view text)
{
    if (text.empty() || text.front() != '/')
        return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\')
            return false;
        if (text[i] == '/' && i + 1 < text.size() && text[i + 1] == '/')
            return false;
    }
    return true;
}

std::string_view normalize_tree_path_into(std::string_view text, std::string& scratch)
{
    if (is_normalized(text))
        return text;
    // text must not point into scratch, as clearing would destroy the input before it is read.
    scratch.clear();
    scratch.reserve(text.size() + 1);
    // Pushing the slash first keeps back() valid on the first pass and makes a leading slash in
    // text a repeat that is skipped.
    scratch.push_back('/');
    for (char c : text) {
        // Converting before the repeat check lets mixed runs collapse too: a\/b gives /a/b.
        if (c == '\\')
            c = '/';
        if (c == '/' && scratch.back() == '/')
            continue;
        scratch.push_back(c);
    }
    return scratch;
}

std::string with_forward_slashes(std::string_view text)
{
    std::string converted(text);
    for (char& c : converted) {
        if (c == '\\')
            c = '/';
    }
    return converted;
}

std::string normalize_tree_path(std::string_view text)
{
    std::string scratch;
    return std::string(normalize_tree_path_into(text, scratch));
}

std::string_view parent_tree_path_view(std::string_view path)
{
    while (!path.empty() && path.back() == '/')
        path.remove_suffix(1);
    const std::size_t slash = path.rfind('/');
    if (slash == std::string_view::npos || slash == 0)
        return "/";
    return path.substr(0, slash);
}

std::string parent_tree_path(std::string_view path)
{
    return std::string(parent_tree_path_view(path));
}

std::string_view strip_inode_key(std::string_view text)
{
    const std::size_t marker = text.find("#inode=");
    return marker == std::string_view::npos ? text : text.substr(0, marker);
}

std::vector<std::string_view> tree_path_segments(std::string_view text)
{
    std::vector<std::string_view> segments;
    std::size_t start = 0;
    while (start <= text.size()) {
        // The cap turns "not found" into the text's end. For a/b the second piece ends at 3, start
        // becomes 4 and the loop stops.
        const std::size_t slash = std::min(text.find('/', start), text.size());
        if (slash > start)
            segments.push_back(text.substr(start, slash - start));
        start = slash + 1;
    }
    return segments;
}

std::string display_path(std::string_view tree_path)
{
    std::string shown;
    shown.reserve(tree_path.size());
    std::size_t start = 0;
    for (;;) {
        const std::size_t slash = tree_path.find('/', start);
        const std::size_t end = slash == std::string_view::npos ? tree_path.size() : slash;
        // Each piece is cut by itself; cutting the whole path once would lose everything after a
        // folder's key.
        shown.append(strip_inode_key(tree_path.substr(start, end - start)));
        if (slash == std::string_view::npos)
            return shown;
        shown.push_back('/');
        start = slash + 1;
    }
}

} // namespace quillmar::index

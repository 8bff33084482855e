// The rule tables of the friendly texts.
#include "scan/friendly_text.h"

#include <array>
#include <initializer_list>

#include "core/unicode.h"
#include "core/windows_path.h"

namespace quillmar::scan {

namespace {

// The length of this mark is counted in bytes: four in UTF-8, because the middle dot takes two.
// Code that skips it must use size() and not a count of characters.
constexpr std::string_view detail_separator = " \u00B7 ";
constexpr std::string_view seconds_mark = "\u79D2"; // 秒

bool contains(std::string_view text, std::string_view needle)
{
    return text.find(needle) != std::string_view::npos;
}

// The order of the needles has no effect on the answer, and an empty list gives false.
bool contains_any(std::string_view text, std::initializer_list<std::string_view> needles)
{
    for (std::string_view needle : needles) {
        if (contains(text, needle))
            return true;
    }
    return false;
}

bool starts_with_any(std::string_view text, std::initializer_list<std::string_view> prefixes)
{
    for (std::string_view prefix : prefixes) {
        if (text.starts_with(prefix))
            return true;
    }
    return false;
}

// Every occurrence, left to right, without overlap; the replaced text is never searched again.
std::string replace_all(std::string_view text, std::string_view from, std::string_view to)
{
    // The needle must not be empty: find would report it at the current position, the position
    // would not advance, and the loop would not end. One pass also does not shrink a long run
    // fully: replacing two blanks by one turns four blanks into two and three into two.
    std::string out;
    std::size_t position = 0;
    while (true) {
        const std::size_t found = text.find(from, position);
        if (found == std::string_view::npos)
            break;
        out.append(text.substr(position, found - position));
        out.append(to);
        position = found + from.size();
    }
    out.append(text.substr(position));
    return out;
}

std::string trimmed(std::string_view text)
{
    return std::string(core::trim_white_space(text));
}

// One step of the glossary. An empty "to" deletes the term, while "from" must hold text because
// replace_all cannot advance over an empty needle.
struct Replacement {
    std::string_view from;
    std::string_view to;
};

// Applied from top to bottom, each entry to the result of the one before, so a longer term stands
// before the shorter one inside it: with "MFT" first, "$MFT" would become "$file system metadata".
// The blanks come last to close the gaps of deleted terms: "Reading TSK records" loses "TSK", then
// the doubled blank. The array size must equal the number of entries, since a surplus element
// would have an empty needle.
constexpr std::array<Replacement, 19> glossary { {
    { "\u5F7B\u5E95\u5220\u9664", "Permanent Delete" }, // 彻底删除
    { "carved", "deep recovery" },
    { "PhotoRec", "deep recovery" },
    { "photorec", "deep recovery" },
    { "TestDisk", "disk analysis" },
    { "ddrescue", "disk image" },
    { "fls", "directory scan" },
    { "TSK", "" },
    { "IOCTL ", "" },
    { "$LogFile", "system log" },
    { "LogFile", "system log" },
    { "$MFT", "" },
    { "MFT", "file system metadata" },
    { "USN", "activity log" },
    { "FRN", "" },
    { "NTFS", "disk" },
    { "FAT32", "disk" },
    { "exFAT", "disk" },
    { "  ", " " },
} };

// The rules hold plain function pointers, which lambdas without captures convert to, so the tables
// can be constexpr. A table declared larger than its list would end in a null pointer that the
// lookup loops would call.
struct LabelRule {
    bool (*matches)(std::string_view text);
    std::string_view label;
};

// 阶段 = stage, 目录索引 = directory index, 先建路径 = paths first, 整夹 = whole folder, 目录邻近 = directory
// vicinity, 分页 = paged, 全盘 = whole disk, 重试 = retry, 延迟 = delayed, 扫描超时 = scan timed out, 仍在后台 =
// still in the background, 扫描失败 = scan failed, 无法读取 = cannot read, 分阶段 = phased, 卷 = volume, 收尾 =
// finishing, 深度恢复 = deep recovery, 签名 = signature.
constexpr std::array<LabelRule, 11> phase_labels { {
    { [](std::string_view t) {
         return contains(t, "\u9636\u6BB51")
             && contains_any(t, { "\u76EE\u5F55\u7D22\u5F15", "\u5148\u5EFA\u8DEF\u5F84" });
     },
        "Scanning deleted files (building paths)..." },
    { [](std::string_view t) {
         return contains_any(t, { "\u9636\u6BB52", "\u6574\u5939" });
     },
        "Scanning deleted folders..." },
    { [](std::string_view t) {
         return contains_any(t, { "\u9636\u6BB53", "\u76EE\u5F55\u90BB\u8FD1" });
     },
        "Deep search for deleted files..." },
    { [](std::string_view t) {
         return contains_any(t, { "\u9636\u6BB54", "\u5206\u9875", "\u5168\u76D8" });
     },
        "Searching entire disk for deleted files..." },
    { [](std::string_view t) {
         return contains_any(t, { "\u9636\u6BB55", "LogFile", "\u91CD\u8BD5", "\u5EF6\u8FDF" });
     },
        "Confirming recent deletions..." },
    { [](std::string_view t) {
         // The timeout needle begins with the same words as the general scan needle further down,
         // so this rule has to stay above that one, or a timeout would be shown as a normal
         // running scan.
         return contains_any(t, { "MFT \u626B\u63CF\u8D85\u65F6", "\u4ECD\u5728\u540E\u53F0" });
     },
        "Scan taking longer than expected, still processing..." },
    { [](std::string_view t) {
         // Also above the general scan rule, for the same reason: the failure text contains the
         // general needle in full.
         return contains_any(t, { "MFT \u626B\u63CF\u5931\u8D25", "\u65E0\u6CD5\u8BFB\u53D6" });
     },
        "Scan failed (please run as Administrator)" },
    { [](std::string_view t) {
         // The general case, reached by scan texts that report neither a timeout nor a failure.
         return contains_any(t, { "MFT \u626B\u63CF", "MFT \u5206\u9636\u6BB5", "\u5377 MFT" });
     },
        "Scanning deleted files..." },
    { [](std::string_view t) { return contains(t, "MFT \u6536\u5C3E"); }, "Completing deleted file scan..." },
    { [](std::string_view t) {
         return contains_any(t, { "\u6DF1\u5EA6\u6062\u590D", "PhotoRec", "\u7B7E\u540D" });
     },
        "Performing deep data recovery..." },
    { [](std::string_view t) { return contains(t, "TestDisk"); }, "Analyzing disk partitions..." },
} };

// 变更日志 = change log, 读取删除日志失败 = reading the deletion log failed, 变更日志发现 = found in the change log,
// 变更日志中暂无删除记录 = no deletion records in the change log yet, 拒绝访问 = access denied.
constexpr std::string_view change_log = "\u53D8\u66F4\u65E5\u5FD7";
// Serves twice: as a needle of the table below, and in friendly_multi_part as the place where a
// text is cut. Its wording has to suit both.
constexpr std::string_view deletion_log_failed = "\u8BFB\u53D6\u5220\u9664\u65E5\u5FD7\u5931\u8D25";
constexpr std::string_view access_denied_zh = "\u62D2\u7EDD\u8BBF\u95EE";

// The first matching rule decides, so a read failure outranks its cause: "USN enumeration failed:
// Access denied" gives the deletion log text, and only a bare "Access denied" reaches the last
// rule. Each label replaces the whole text, so counts and codes in it are dropped.
constexpr std::array<LabelRule, 4> usn_texts { {
    { [](std::string_view t) {
         return contains_any(t, { "USN found", "\u53D8\u66F4\u65E5\u5FD7\u53D1\u73B0" })
             || (contains(t, "found") && contains(t, "deletion"));
     },
        "Deleted records found in change log" },
    { [](std::string_view t) {
         return contains_any(
             t, { "USN enumeration failed", "USN log failed", deletion_log_failed, "Failed to read deletion log" });
     },
        "Failed to read deletion log (try running as Administrator)" },
    { [](std::string_view t) {
         return contains_any(t,
             { "USN no deletion records", "no deletion records",
                 "\u53D8\u66F4\u65E5\u5FD7\u4E2D\u6682\u65E0\u5220\u9664\u8BB0\u5F55" });
     },
        "No deletion records in change log yet; continuing file record scan..." },
    { [](std::string_view t) {
         return contains_any(t, { "Access denied", access_denied_zh });
     },
        "Cannot access disk (please run as Administrator)" },
} };

/// What a matching progress rule makes of the head.
enum class Reword { Text, Unchanged, Usn, MultiPart, PhaseLabel, Terms };

// The test sees the head only, without a seconds tail that friendly_progress_text has split off. A
// rule says how to reword and leaves the work to apply_rule.
struct ProgressRule {
    bool (*matches)(std::string_view head);
    Reword reword;
    std::string_view text; ///< for Reword::Text
};

// The order carries the meaning: narrow needles stand above the broad ones that would also match,
// and the last rule accepts whatever is left. A new rule placed below that one would never be
// used.
constexpr std::array<ProgressRule, 25> progress_rules { {
    { [](std::string_view h) {
         return contains_any(h, { "Building volume directory", "Directory FRN index", "Building directory" });
     },
        Reword::Text, "Analyzing directory structure..." },
    { [](std::string_view h) {
         return contains_any(h, { "Completing from directory index", "Whole folder deleted" });
     },
        Reword::Text, "Identifying deleted folders..." },
    { [](std::string_view h) {
         return contains_any(h, { "Cluster semantics", "Inference chain", "Cluster allocation" });
     },
        Reword::Text, "Inferring file data locations..." },
    { [](std::string_view h) {
         return contains_any(h, { "Opening volume", "Opening disk" });
     },
        Reword::Text, "Opening disk..." },
    { [](std::string_view h) {
         // These texts are passed on as they are, tool name included. The broad "fls" rule further
         // down would match them too and replace their details with one fixed sentence, so this
         // rule must stay above it.
         return contains_any(h,
             { "fls -f exfat", "fls CLI", "fls parsed", "fls completed", "fls subtree", "Imported from fls",
                 "src under", "Listed from volume directory", "Step 1: fls" });
     },
        Reword::Unchanged, {} },
    { [](std::string_view h) { return contains(h, "Read-only") && contains(h, "volume") && !contains(h, "fls"); },
        Reword::Text, "Preparing scan..." },
    { [](std::string_view h) { return contains(h, "Locating directory"); }, Reword::Text,
        "Locating scan directory..." },
    { [](std::string_view h) {
         // Only a head that begins with "USN" or asks for it counts as a change log outcome.
         // "Reading USN journal" falls through to the later rule for engine terms and becomes
         // "Scanning deleted files...".
         return contains(h, "Querying USN") || h.starts_with("USN")
             || contains_any(h, { "\u8BFB\u53D6\u5220\u9664\u65E5\u5FD7", change_log });
     },
        Reword::Usn, {} },
    { [](std::string_view h) { return contains(h, "Recycle Bin"); }, Reword::Unchanged, {} },
    { [](std::string_view h) {
         return contains_any(h, { "Enumerating readable", "Enumerating files", "Writing index" });
     },
        Reword::Unchanged, {} },
    { [](std::string_view h) { return contains(h, "Logical recovery index"); }, Reword::Text,
        "Deleted file index written..." },
    { [](std::string_view h) { return contains(h, "\u3010") && contains(h, "\u2014"); }, Reword::Unchanged, {} },
    { [](std::string_view h) {
         return contains_any(h,
             { "Quick rebuild", "Directory anchor", "Folder structure", "Parallel", "Parallel scan", "Scope listing",
                 "Scope directory cluster" });
     },
        Reword::Unchanged, {} },
    { [](std::string_view h) { return contains(h, "fls indexed"); }, Reword::Unchanged, {} },
    { [](std::string_view h) {
         // Takes the fls texts that the two unchanged rules above did not claim.
         return contains_any(h, { "fls", "TSK", "deletion records" });
     },
        Reword::Text, "Reading filesystem deletion records..." },
    { [](std::string_view h) { return contains(h, "Skipping built-in engine"); }, Reword::Text,
        "Metadata scan complete, finalizing..." },
    { [](std::string_view h) { return contains(h, "icat"); }, Reword::Text, "Extracting file content..." },
    { [](std::string_view h) { return contains(h, "ddrescue"); }, Reword::Text,
        "Creating disk image (this may take a while)..." },
    { [](std::string_view h) { return contains(h, "TestDisk"); }, Reword::Text, "Analyzing disk partitions..." },
    { [](std::string_view h) {
         return contains(h, "Strict\u2192relaxed") || (contains(h, "Strict") && contains(h, "relaxed"));
     },
        Reword::Text, "Deep scan mode..." },
    { [](std::string_view h) { return h.starts_with("Permanently deleted:"); }, Reword::MultiPart, {} },
    { [](std::string_view h) {
         // Stands below the "Permanently deleted:" rule because such a summary may contain
         // "written" as well; taken here, its several outcomes would shrink to one fixed sentence.
         return contains(h, "Indexed deleted") || (contains(h, "written") && contains(h, "deleted"));
     },
        Reword::Text, "Saving deleted file list..." },
    { [](std::string_view h) { return friendly_phase_label(h).has_value(); }, Reword::PhaseLabel, {} },
    { [](std::string_view h) {
         // Comes after the phase labels, since stage texts mostly contain "MFT" and would lose
         // their own label here. The whole head is replaced, not just the term.
         return contains_any(h, { "MFT", "USN", "FRN", "IOCTL", "LogFile", "$MFT", "NTFS" });
     },
        Reword::Text, "Scanning deleted files..." },
    { [](std::string_view) { return true; }, Reword::Terms, {} },
} };

// Carries out the action of the rule that matched. The phase label is looked up a second time
// here, because a rule's test returns only yes or no.
std::string apply_rule(const ProgressRule& rule, std::string_view head)
{
    switch (rule.reword) {
    case Reword::Text:
        return std::string(rule.text);
    case Reword::Unchanged:
        return std::string(head);
    case Reword::Usn:
        return friendly_usn_text(head);
    case Reword::MultiPart:
        return friendly_multi_part(head);
    case Reword::PhaseLabel:
        return friendly_phase_label(head).value_or(std::string(head));
    case Reword::Terms:
        return friendly_terms(head);
    }
    // Not reached for the enumerators above, which all return; it gives the function a result for
    // a value outside them.
    return std::string(head);
}

std::string reword_head(std::string_view head)
{
    for (const ProgressRule& rule : progress_rules) {
        if (rule.matches(head))
            return apply_rule(rule, head);
    }
    return friendly_terms(head);
}

// A tail after " · " is kept as the detail only when it counts seconds.
bool is_seconds_detail(std::string_view tail)
{
    // Both "12秒" and "3/300秒 left" count: the first ends with the mark, the second has a slash and
    // the mark. "5 files" does not.
    return tail.ends_with(seconds_mark) || (contains(tail, "/") && contains(tail, seconds_mark));
}

} // namespace

// Works in three steps: texts that must stay intact leave early, a seconds tail is split off, and
// the rules reword the head before the tail is put back. Example: "Opening volume D: · 12秒" has
// the head "Opening volume D:", which becomes "Opening disk...", so the result is "Opening disk...
// · 12秒".
std::string friendly_progress_text(std::string_view text)
{
    const std::string_view trimmed_text = core::trim_white_space(text);
    if (trimmed_text.empty())
        return {};
    // This test must run before any rule: the glossary and the engine term rule would otherwise
    // rewrite words inside the fields of a machine form.
    if (starts_with_any(trimmed_text,
            { "\u3010", "Scan completed", "Starting scan", "Launching", "Identifying", "Cancelled", "Paused", "PHASE|",
                "MSG|", "SCAN_COMPLETE|" }))
        return std::string(trimmed_text);

    std::string_view head = trimmed_text;
    std::string_view detail;
    // The split is made at the first separator. With a second one in the text, the tail holds
    // everything after the first.
    if (const std::size_t separator = trimmed_text.find(detail_separator); separator != std::string_view::npos) {
        const std::string_view tail = core::trim_white_space(trimmed_text.substr(separator + detail_separator.size()));
        // Any other tail stays part of the head. It can then decide which rule matches, and it is
        // lost when that rule has a fixed text: "Opening volume D: · step 2" becomes just "Opening
        // disk...".
        if (is_seconds_detail(tail)) {
            head = trimmed_text.substr(0, separator);
            detail = tail;
        }
    }
    std::string result = reword_head(head);
    if (!detail.empty()) {
        result += detail_separator;
        result += detail;
    }
    return result;
}

// Used twice by the progress rules, as the test of one rule and then for its result, so the two
// cannot disagree.
std::optional<std::string> friendly_phase_label(std::string_view text)
{
    for (const LabelRule& rule : phase_labels) {
        if (rule.matches(text))
            return std::string(rule.label);
    }
    return std::nullopt;
}

std::string friendly_usn_text(std::string_view text)
{
    for (const LabelRule& rule : usn_texts) {
        if (rule.matches(text))
            return std::string(rule.label);
    }
    return friendly_terms(text);
}

// Trimming comes after the replacements because a deleted term can leave a blank at either end:
// "TSK failed" becomes " failed" and then "failed". A text made only of deleted terms, such as
// "$MFT", comes back empty.
std::string friendly_terms(std::string_view text)
{
    std::string result(text);
    for (const Replacement& replacement : glossary)
        result = replace_all(result, replacement.from, replacement.to);
    return trimmed(result);
}

// Two passes look for the change log part, first behind a semicolon and then at a Chinese needle
// anywhere in the text. Example: "Permanently deleted: 5 files; USN enumeration failed" keeps its
// left half, and its right half becomes "Failed to read deletion log (try running as
// Administrator)".
std::string friendly_multi_part(std::string_view text)
{
    std::string result(text);
    // The full-width semicolon is tried first and is three bytes long in UTF-8, the ASCII one with
    // its blank two; split_length keeps the right half from starting inside the separator.
    std::size_t split = result.find("\uFF1B"); // ；
    std::size_t split_length = std::string_view("\uFF1B").size();
    if (split == std::string::npos) {
        split = result.find("; ");
        split_length = 2;
    }
    if (split != std::string::npos) {
        // Both halves are copied into strings of their own, as the assignment below overwrites the
        // text they are cut from.
        const std::string left = trimmed(std::string_view(result).substr(0, split));
        const std::string right = trimmed(std::string_view(result).substr(split + split_length));
        // A right half about something else leaves the text as it was, with its original
        // separator.
        if (!right.empty() && contains_any(right, { "USN", "deletion", change_log, "\u5220\u9664\u65E5\u5FD7" }))
            result = left + "; " + friendly_usn_text(right);
    }

    // Handles a change log part that no semicolon sets apart: "Permanently deleted: 2 变更日志发现 3" is
    // cut before the needle and ends as "Permanently deleted: 2; Deleted records found in change
    // log".
    std::size_t cut = result.find(deletion_log_failed);
    if (cut == std::string::npos)
        cut = result.find(change_log);
    if (cut != std::string::npos) {
        std::string front = trimmed(std::string_view(result).substr(0, cut));
        // Removes the separators that stood before the cut, so joining with "; " does not double
        // them. The second trim then takes the blanks that stood before those semicolons.
        while (!front.empty() && front.back() == ';')
            front.pop_back();
        front = trimmed(front);
        const std::string back = friendly_usn_text(std::string_view(result).substr(cut));
        result = front.empty() ? back : front + "; " + back;
    }
    return friendly_terms(result);
}

std::string friendly_recover_error(std::string_view text)
{
    constexpr std::string_view fallback = "Cannot recover this file";
    const std::string_view error = core::trim_white_space(text);
    if (error.empty())
        return std::string(fallback);
    // The lower-case copy serves only the two tool names below, which are thus found in any ASCII
    // case. The other needles are compared with the error as it came.
    const std::string lower = core::ascii_to_lower(error);
    // exFAT 删除项 = exFAT deleted entry, 未能导出 = could not export.
    if (contains_any(lower, { "icat", "tsk" })
        || contains_any(error, { "exFAT \u5220\u9664\u9879", "\u672A\u80FD\u5BFC\u51FA" }))
        return "Cannot recover this deleted file, content may have been overwritten. Please run as Administrator and "
               "try again.";
    // Tested before the glossary gets the text, because "fls" is one of its terms and the user
    // would read "directory scan.exe".
    if (contains(error, "fls.exe"))
        return "Cannot recover this file. Please run as Administrator and try again.";
    if (contains(error, access_denied_zh))
        return "Cannot access disk data, please run as Administrator.";
    // The glossary halves a run of blanks once, and this second pass halves it again: four blanks
    // become two, then one.
    const std::string result = trimmed(replace_all(friendly_terms(error), "  ", " "));
    // An error made only of terms the glossary deletes, such as "$MFT", is empty by now and takes
    // the fallback text.
    return result.empty() ? std::string(fallback) : result;
}

} // namespace quillmar::scan

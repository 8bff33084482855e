/*
 * Turns the text an update server answers with into the newest installer it names, then into the
 * record shown to the page. read_update_manifest trims the body, tries it as JSON when its first
 * character suggests so, and otherwise, or when the JSON yields nothing, reads it line by line.
 * Names pass through as_installer, so a candidate carries version text that parse_version accepts.
 * make_update_info then compares that version with the running one, and serialize_update_info
 * writes the result. Unusable input ends in an empty optional, not in an exception.
 */
#include "app/update/update_manifest.h"

#include <array>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/update/version.h"

namespace quillmar::app {

namespace {

// In order of preference: from_object takes the first of these keys that holds a usable string,
// even when a later key names a greater version.
constexpr std::array<std::string_view, 4> manifest_keys { "Quillmar", "quillmar", "Quillmaren", "quillmaren" };

std::string_view trim(std::string_view text)
{
    constexpr std::string_view blanks = " \t\r\n\f\v";
    // Text made only of blanks has no first non-blank, and the early return keeps npos out of the
    // length computed below.
    auto first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos)
        return {};
    auto last = text.find_last_not_of(blanks);
    return text.substr(first, last - first + 1);
}

std::optional<ManifestUpdate> as_installer(std::string_view name)
{
    auto version = version_from_installer_name(name);
    if (!version)
        return std::nullopt;
    return ManifestUpdate { std::move(*version), std::string(name) };
}

// The candidate with the greatest version; the later one among equals.
std::optional<ManifestUpdate> newest(const std::vector<ManifestUpdate>& candidates)
{
    std::optional<ManifestUpdate> best;
    std::optional<Version> best_version;
    for (const auto& candidate : candidates) {
        auto version = parse_version(candidate.version);
        // The first candidate is taken unconditionally. After that >= lets a later equal version
        // replace the earlier one: for 2.0.0, 2.1.0 and 2.1 the last is kept, since 2.1 reads as
        // 2.1.0.
        if (!best || (version && best_version && *version >= *best_version)) {
            best = candidate;
            best_version = version;
        }
    }
    return best;
}

std::optional<ManifestUpdate> from_object(const nlohmann::json& object)
{
    for (auto key : manifest_keys) {
        auto found = object.find(std::string(key));
        if (found == object.end() || !found->is_string())
            continue;
        const auto& text = found->get_ref<const std::string&>();
        if (auto installer = as_installer(text))
            return installer;
        // A bare version gets the standard installer name built around it: "2.1.0" gives
        // "Quillmar_Setup_2.1.0.exe". A string that is neither lets the next key be tried.
        if (parse_version(text))
            return ManifestUpdate { text, "Quillmar_Setup_" + text + ".exe" };
    }
    return std::nullopt;
}

std::optional<ManifestUpdate> from_array(const nlohmann::json& array)
{
    std::vector<ManifestUpdate> candidates;
    for (const auto& element : array) {
        if (!element.is_string())
            continue;
        if (auto installer = as_installer(element.get_ref<const std::string&>()))
            candidates.push_back(std::move(*installer));
    }
    return newest(candidates);
}

std::optional<ManifestUpdate> from_lines(std::string_view body)
{
    std::vector<ManifestUpdate> candidates;
    while (!body.empty()) {
        auto end = body.find('\n');
        std::string_view line = trim(body.substr(0, end));
        // The last line may lack a newline; the rest then becomes empty, which ends the loop.
        body = end == std::string_view::npos ? std::string_view() : body.substr(end + 1);
        if (line.empty())
            continue;
        if (auto installer = as_installer(line))
            candidates.push_back(std::move(*installer));
    }
    return newest(candidates);
}

} // namespace

std::optional<ManifestUpdate> read_update_manifest(std::string_view body)
{
    body = trim(body);
    if (body.empty())
        return std::nullopt;
    if (body.front() == '[' || body.front() == '{') {
        // With exceptions turned off, malformed JSON gives a discarded value that is neither
        // object nor array, so the body falls through to the line reader.
        auto parsed = nlohmann::json::parse(body, nullptr, false);
        std::optional<ManifestUpdate> found;
        if (parsed.is_object())
            found = from_object(parsed);
        else if (parsed.is_array())
            found = from_array(parsed);
        if (found)
            return found;
    }
    return from_lines(body);
}

UpdateInfo make_update_info(const ManifestUpdate& update, std::string_view server_base)
{
    auto latest = parse_version(update.version);
    auto current = parse_version(current_version);
    // An update is offered only when both versions parse and the named one is strictly greater, so
    // the same or an older version gives false.
    return UpdateInfo {
        .current_version = std::string(current_version),
        .latest_version = update.version,
        .update_available = latest && current && *latest > *current,
        .download_url = std::string(server_base) + "/products/" + update.installer_name,
        .installer_name = update.installer_name,
    };
}

std::string serialize_update_info(const UpdateInfo& info)
{
    // The ordered variant keeps the keys in the order of insertion; the plain json type would sort
    // them by name.
    nlohmann::ordered_json json;
    json["currentVersion"] = info.current_version;
    json["latestVersion"] = info.latest_version;
    json["updateAvailable"] = info.update_available;
    json["downloadUrl"] = info.download_url;
    json["installerName"] = info.installer_name;
    return json.dump();
}

} // namespace quillmar::app

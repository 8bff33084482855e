// Finding the decompressed test images and reading their manifests.
#include "support/fixtures.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

namespace quillmar::testing {

namespace {

using nlohmann::json;

// Turns a fixture's JSON manifest into typed structs. load_fixture() finds the folder through
// fixtures_dir(), parses the manifest and passes its lists to read_list(), which calls one entry
// reader per element; those readers take their fields through the three field helpers. A missing
// required field or a wrong type becomes an InvalidJson error that travels up unchanged until
// load_fixture() puts the manifest's path in front. The image file is checked last, so a returned
// fixture named a file that existed at that moment.
core::Result<std::string> text_field(const json& object, const char* key, bool required = true)
{
    const auto found = object.find(key);
    if (found == object.end()) {
        if (required)
            return core::fail(core::ErrorCode::InvalidJson, std::string("missing \"") + key + "\"");
        return std::string {};
    }
    // Optional fields are checked too: only a missing key gives the empty string, while a null or
    // a number is an error.
    if (!found->is_string())
        return core::fail(core::ErrorCode::InvalidJson, std::string("\"") + key + "\" is not a string");
    return found->get<std::string>();
}

core::Result<std::uint64_t> number_field(const json& object, const char* key, bool required = true)
{
    const auto found = object.find(key);
    if (found == object.end()) {
        if (required)
            return core::fail(core::ErrorCode::InvalidJson, std::string("missing \"") + key + "\"");
        return 0;
    }
    // The JSON library keeps 12 as unsigned but -1 as signed and 12.0 as floating point, so
    // negative and fractional forms are both refused.
    if (!found->is_number_unsigned())
        return core::fail(core::ErrorCode::InvalidJson, std::string("\"") + key + "\" is not a count");
    return found->get<std::uint64_t>();
}

core::Result<bool> flag_field(const json& object, const char* key, bool fallback)
{
    const auto found = object.find(key);
    if (found == object.end())
        return fallback;
    if (!found->is_boolean())
        return core::fail(core::ErrorCode::InvalidJson, std::string("\"") + key + "\" is not true or false");
    return found->get<bool>();
}

core::Result<FixtureFile> read_file_entry(const json& entry)
{
    if (!entry.is_object())
        return core::fail(core::ErrorCode::InvalidJson, "a file entry is not an object");
    FixtureFile file;
    file.path = TRY(text_field(entry, "path"));
    file.size = TRY(number_field(entry, "size"));
    // Without the key the field keeps its default; when the key is present, it must hold a string.
    if (entry.contains("sha256"))
        file.sha256 = TRY(text_field(entry, "sha256"));
    file.deleted = TRY(flag_field(entry, "deleted", false));
    file.folder = TRY(flag_field(entry, "folder", false));
    file.inode = TRY(text_field(entry, "inode"));
    // A missing partition reads as 0, so Fixture::find() matches such a file only when asked for
    // partition 0.
    const std::uint64_t file_partition = TRY(number_field(entry, "partition", false));
    file.partition = static_cast<int>(file_partition);
    file.tsk_path = TRY(text_field(entry, "tsk_path", false));
    // Defaults to true, unlike the other flags, so a manifest has to mark only the exceptions.
    file.tsk_recovers = TRY(flag_field(entry, "tsk_recovers", true));
    file.note = TRY(text_field(entry, "note", false));
    return file;
}

core::Result<FixtureOrphan> read_orphan(const json& entry)
{
    if (!entry.is_object())
        return core::fail(core::ErrorCode::InvalidJson, "an orphan entry is not an object");
    FixtureOrphan orphan;
    orphan.first_cluster = TRY(number_field(entry, "first_cluster"));
    orphan.cluster_count = TRY(number_field(entry, "cluster_count"));
    orphan.offset = TRY(number_field(entry, "offset"));
    orphan.size = TRY(number_field(entry, "size"));
    orphan.sha256 = TRY(text_field(entry, "sha256"));
    const std::uint64_t orphan_partition = TRY(number_field(entry, "partition", false));
    orphan.partition = static_cast<int>(orphan_partition);
    orphan.note = TRY(text_field(entry, "note", false));
    return orphan;
}

core::Result<FixturePartition> read_partition(const json& entry)
{
    if (!entry.is_object())
        return core::fail(core::ErrorCode::InvalidJson, "a partition entry is not an object");
    FixturePartition partition;
    const std::uint64_t number = TRY(number_field(entry, "number"));
    partition.number = static_cast<int>(number);
    partition.fs = TRY(text_field(entry, "fs"));
    partition.offset = TRY(number_field(entry, "offset"));
    partition.bytes = TRY(number_field(entry, "bytes"));
    return partition;
}

// Reads a list by giving each element to reader, in manifest order. A missing key gives an empty
// list, but one bad element fails the whole list.
template <typename T, typename Reader>
core::Result<std::vector<T>> read_list(const json& manifest, const char* key, Reader reader)
{
    std::vector<T> out;
    const auto found = manifest.find(key);
    if (found == manifest.end())
        return out;
    if (!found->is_array())
        return core::fail(core::ErrorCode::InvalidJson, std::string("\"") + key + "\" is not a list");
    for (const json& entry : *found) {
        T item = TRY(reader(entry));
        out.push_back(std::move(item));
    }
    return out;
}

} // namespace

// Compares the path exactly, case included, and returns the first match or null. The pointer
// refers into files, so it is good only while that vector is alive and unchanged.
const FixtureFile* Fixture::find(std::string_view path, int partition) const
{
    for (const FixtureFile& file : files)
        if (file.path == path && file.partition == partition)
            return &file;
    return nullptr;
}

std::string fixtures_dir()
{
    // A variable that is set but empty counts as unset and falls through to the build's folder, or
    // else to a path relative to the working directory.
    if (const char* dir = std::getenv("QUILLMAR_FIXTURES_DIR"); dir && *dir)
        return dir;
#ifdef QUILLMAR_FIXTURES_BUILD_DIR
    return QUILLMAR_FIXTURES_BUILD_DIR;
#else
    return "tests/fixtures";
#endif
}

core::Result<Fixture> load_fixture(std::string_view name)
{
    const std::filesystem::path dir = fixtures_dir();
    const std::filesystem::path manifest_path = dir / (std::string(name) + ".json");
    std::ifstream stream(manifest_path, std::ios::binary);
    if (!stream)
        return core::fail(
            core::ErrorCode::NotFound, "no manifest " + manifest_path.string() + " (build the fixture_images target)");
    std::stringstream text;
    text << stream.rdbuf();
    // With exceptions turned off, a syntax error gives a discarded value, which the next check
    // turns into an error result.
    const json manifest = json::parse(text.str(), nullptr, false);
    if (manifest.is_discarded() || !manifest.is_object())
        return core::fail(core::ErrorCode::InvalidJson, manifest_path.string() + ": not a JSON object");

    // Keeps the error's code and adds the manifest's path, since the field helpers know only the
    // key.
    auto fail_in_manifest
        = [&](core::Error error) { return core::fail(error.code, manifest_path.string() + ": " + error.message); };
    Fixture fixture;
    fixture.name = std::string(name);
    // These results are kept instead of using TRY so that a failure can go through
    // fail_in_manifest. All six are read before any is checked, and the loop reports the first
    // failure in the order listed; the values are dereferenced only after it.
    auto image = text_field(manifest, "image");
    auto fs = text_field(manifest, "fs");
    auto bytes = number_field(manifest, "bytes");
    auto files = read_list<FixtureFile>(manifest, "files", read_file_entry);
    auto orphans = read_list<FixtureOrphan>(manifest, "orphans", read_orphan);
    auto partitions = read_list<FixturePartition>(manifest, "partitions", read_partition);
    for (const core::Error* error : { image ? nullptr : &image.error(), fs ? nullptr : &fs.error(),
             bytes ? nullptr : &bytes.error(), files ? nullptr : &files.error(), orphans ? nullptr : &orphans.error(),
             partitions ? nullptr : &partitions.error() })
        if (error)
            return fail_in_manifest(*error);
    // The manifest names its image relative to its own folder; an absolute path there would
    // replace dir.
    fixture.image_path = (dir / *image).string();
    fixture.fs = std::move(*fs);
    fixture.bytes = *bytes;
    fixture.files = std::move(*files);
    fixture.orphans = std::move(*orphans);
    fixture.partitions = std::move(*partitions);
    if (!std::filesystem::is_regular_file(fixture.image_path))
        return core::fail(
            core::ErrorCode::NotFound, "no image " + fixture.image_path + " (build the fixture_images target)");
    return fixture;
}

} // namespace quillmar::testing

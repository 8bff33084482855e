// Versions, installer names and the update manifest's three shapes.
#include "app/update/update_manifest.h"

#include <gtest/gtest.h>

#include "app/update/http_status.h"
#include "app/update/version.h"

namespace quillmar::app {
namespace {

// Runs tables of text through the steps that turn a server's answer into an update offer. Version
// numbers and installer names are read first, then whole manifests, which yield a version and an
// installer name. make_update_info takes such a pair, compares it with the running version and
// builds the download address. In the tables, nullopt means that the text offers nothing usable,
// and the failing input is printed with the mismatch.
TEST(ParseVersion, Table)
{
    struct Case {
        std::string text;
        std::optional<Version> version;
    };
    // Two parts are required, a missing third counts as 0 and a fourth is dropped. A part may
    // carry one plus sign but no space or minus. 4294967295 is the largest 32-bit value, so the
    // next number is refused instead of wrapping to 0.
    const std::vector<Case> cases {
        { "1.2.3", Version { 1, 2, 3 } },
        { "1.2", Version { 1, 2, 0 } },
        { "1.2.3.4", Version { 1, 2, 3 } },
        { "+1.+2.+3", Version { 1, 2, 3 } },
        { "4294967295.0.0", Version { 4294967295u, 0, 0 } },
        { "4294967296.0.0", std::nullopt },
        { "1", std::nullopt },
        { "1..2", std::nullopt },
        { "1.2.", std::nullopt },
        { "-1.0", std::nullopt },
        { " 1.0", std::nullopt },
        { "1.0 ", std::nullopt },
        { "1.x", std::nullopt },
        { "++1.0", std::nullopt },
        { "", std::nullopt },
    };
    for (const auto& c : cases)
        EXPECT_EQ(parse_version(c.text), c.version) << c.text;
    // Parts compare as numbers: as text, "1.10.0" would sort before "1.2.0".
    EXPECT_GT(*parse_version("1.10.0"), *parse_version("1.2.0"));
}

TEST(VersionFromInstallerName, Table)
{
    struct Case {
        std::string name;
        std::optional<std::string> version;
    };
    // Matching ignores case and covers the whole name, so a folder in front refuses it. The
    // version comes back as written, "1.2" without an added zero, and needs at least two parts,
    // which rules out "Quillmar_Setup_1.exe".
    const std::vector<Case> cases {
        { "Quillmar_Setup_2.1.0.exe", "2.1.0" },
        { "QUILLMAREN_SETUP_1.2.EXE", "1.2" },
        { "quillmar-1.10.0-setup.exe", "1.10.0" },
        { "QuillmarEN-3.0-Setup.exe", "3.0" },
        { "Quillmar_Setup_1.exe", std::nullopt },
        { "Quillmar_Setup_1.2.exe", "1.2" },
        // The form 3 prefix and suffix would share their hyphen.
        { "quillmar-setup.exe", std::nullopt },
        { "quillmar--setup.exe", std::nullopt },
        { "Quillmar_Setup_.exe", std::nullopt },
        { "Quillmar_Setup_2.1.0.msi", std::nullopt },
        { "readme.txt", std::nullopt },
        { "../Quillmar_Setup_2.1.0.exe", std::nullopt },
    };
    for (const auto& c : cases)
        EXPECT_EQ(version_from_installer_name(c.name), c.version) << c.name;
}

TEST(ReadUpdateManifest, Table)
{
    struct Case {
        std::string body;
        std::optional<ManifestUpdate> update;
    };
    // An object's value may be a version, from which the installer name is built, or an installer
    // name, from which the version is read; "beta" is passed over for the next key. In a list the
    // highest version wins, 1.10.0 over 1.2.0, and entries that are not strings are skipped. Among
    // lines, 2.0 and 2.0.0 are equal as versions and the later one is taken. A bracket on the same
    // line spoils the name, while a brace on its own line is just skipped.
    const std::vector<Case> cases {
        { R"({"Quillmar":"2.1.0"})", ManifestUpdate { "2.1.0", "Quillmar_Setup_2.1.0.exe" } },
        { R"({"quillmar":"QUILLMAR-2.0.1-SETUP.EXE"})", ManifestUpdate { "2.0.1", "QUILLMAR-2.0.1-SETUP.EXE" } },
        { R"({"Quillmar":"beta","quillmar":"1.0.0"})", ManifestUpdate { "1.0.0", "Quillmar_Setup_1.0.0.exe" } },
        { R"({"Quillmar":2})", std::nullopt },
        { R"({"Quillmaren":"Quillmaren_Setup_3.0.exe","other":"x"})",
            ManifestUpdate { "3.0", "Quillmaren_Setup_3.0.exe" } },
        { R"(["Quillmar_Setup_1.2.0.exe","quillmar-1.10.0-setup.exe","readme.txt"])",
            ManifestUpdate { "1.10.0", "quillmar-1.10.0-setup.exe" } },
        { R"(["Quillmar_Setup_1.2.0.exe", 7, null])", ManifestUpdate { "1.2.0", "Quillmar_Setup_1.2.0.exe" } },
        { "Quillmar_Setup_2.0.exe\r\n\r\nquillmar-2.0.0-setup.exe\r\n",
            ManifestUpdate { "2.0.0", "quillmar-2.0.0-setup.exe" } },
        { "  notes\n  Quillmar_Setup_1.5.exe  \n", ManifestUpdate { "1.5", "Quillmar_Setup_1.5.exe" } },
        // JSON that does not parse is read as lines.
        { "[Quillmar_Setup_1.5.exe", std::nullopt },
        { "{\nQuillmar_Setup_1.6.exe\n", ManifestUpdate { "1.6", "Quillmar_Setup_1.6.exe" } },
        { "", std::nullopt },
        { " \n\t ", std::nullopt },
    };
    for (const auto& c : cases)
        EXPECT_EQ(read_update_manifest(c.body), c.update) << c.body;
}

TEST(UpdateInfo, ComparesWithTheRunningVersionAndKeepsTheNamesCase)
{
    // The running version is not passed in, so the expected 1.0.0 here has to change together with
    // the program's version.
    auto newer = make_update_info({ "2.1.0", "Quillmar_Setup_2.1.0.exe" }, "https://up.example");
    EXPECT_EQ(serialize_update_info(newer),
        R"({"currentVersion":"1.0.0","latestVersion":"2.1.0","updateAvailable":true,)"
        R"("downloadUrl":"https://up.example/products/Quillmar_Setup_2.1.0.exe","installerName":"Quillmar_Setup_2.1.0.exe"})");
    // An equal version is no update, yet the address is still filled in. It keeps the name's case
    // because URL paths are case-sensitive.
    auto same = make_update_info({ "1.0.0", "QUILLMAR-1.0.0-SETUP.EXE" }, "https://up.example");
    EXPECT_FALSE(same.update_available);
    EXPECT_EQ(same.download_url, "https://up.example/products/QUILLMAR-1.0.0-SETUP.EXE");
}

TEST(HttpStatusText, NumberAndReason)
{
    EXPECT_EQ(http_status_text(404), "404 Not Found");
    EXPECT_EQ(http_status_text(500), "500 Internal Server Error");
    // A code without a known reason still gives a usable text.
    EXPECT_EQ(http_status_text(299), "299 <unknown status code>");
}

} // namespace
} // namespace quillmar::app

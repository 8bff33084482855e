// The embedded page files: exactly the four, each as ui/ holds it; the policy's hash over the first-paint script;
// the bridge's script injection ahead of it.
#include "app/page_assets.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

#include <openssl/evp.h>
#include <openssl/sha.h>

#include "app/bridge/bridge_shell.h"

namespace quillmar::app {
namespace {

// Compares the assets embedded in the program with their sources under ui/, which ui_file reads at
// run time. The helper takes the source root from QUILLMAR_SOURCE_DIR or else the current folder,
// reads in binary so that bytes compare exactly, and gives an empty string when a file cannot be
// opened. The tests go from the stored Brotli streams to what is served, and then to the policy's
// hash and the order of the injected scripts, both worked out from the same index.html.
std::string ui_file(const std::string& name)
{
    const char* source = std::getenv("QUILLMAR_SOURCE_DIR");
    std::ifstream in(std::string(source != nullptr ? source : ".") + "/ui/" + name, std::ios::binary);
    return { std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>() };
}

TEST(PageAssets, TheFourPageFilesRoundTripThroughBrotli)
{
    std::vector<std::string> keys;
    for (const auto& asset : page_assets()) {
        keys.emplace_back(asset.key);
        // Dropping the leading slash turns the key "/app.js" into the file ui/app.js. A source
        // that cannot be read has size 0, so the strict comparison fails for it too.
        EXPECT_LT(asset.compressed.size(), ui_file(std::string(asset.key.substr(1))).size()) << asset.key;
    }
    // Comparing vectors fixes the order of the assets as well as their names.
    EXPECT_EQ(keys, (std::vector<std::string> { "/index.html", "/app.js", "/app-tree.js", "/styles.css" }));
    for (const auto& key : keys) {
        auto served = serve_page_asset(key);
        ASSERT_TRUE(served) << key;
        EXPECT_EQ(served->body, ui_file(key.substr(1))) << key;
    }
    EXPECT_EQ(serve_page_asset("/")->content_type, "text/html; charset=utf-8");
    EXPECT_EQ(serve_page_asset("/app.js")->content_type, "text/javascript; charset=utf-8");
}

TEST(PageAssets, NothingElseIsServed)
{
    for (std::string_view path : { "/bridge.js", "/../ui/index.html", "index.html", "/INDEX.HTML", "/app.js/", "" })
        EXPECT_FALSE(serve_page_asset(path)) << path;
}

TEST(PageAssets, DamagedOrTruncatedStreamsDoNotDecompress)
{
    auto compressed = page_assets()[0].compressed;
    std::vector<unsigned char> truncated(compressed.begin(), compressed.begin() + compressed.size() / 2);
    EXPECT_FALSE(brotli_decompress(truncated));
    std::vector<unsigned char> garbage(64, 0xff);
    EXPECT_FALSE(brotli_decompress(garbage));
    std::vector<unsigned char> trailing(compressed.begin(), compressed.end());
    // A complete stream with one byte after it must fail too, so reaching the end of the stream is
    // not enough: the input has to be used up.
    trailing.push_back(0);
    EXPECT_FALSE(brotli_decompress(trailing));
}

TEST(PageAssets, ThePolicyAllowsOnlyTheFirstPaintScriptInline)
{
    const std::string html = ui_file("index.html");
    // 8 is the length of "<script>". The hash covers exactly the text between the tags, so a
    // changed space or line break in the script changes the policy.
    const auto start = html.find("<script>") + 8;
    const std::string script = html.substr(start, html.find("</script>", start) - start);
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(script.data()), script.size(), digest);
    // The 32 digest bytes become 44 Base64 characters, and EVP_EncodeBlock adds a terminating
    // null, which lets the buffer be read as a C string below.
    unsigned char encoded[64] = {};
    EVP_EncodeBlock(encoded, digest, SHA256_DIGEST_LENGTH);
    EXPECT_EQ(page_content_security_policy(),
        std::string("default-src 'self'; script-src 'self' 'sha256-") + reinterpret_cast<const char*>(encoded)
            + "'; style-src 'self' 'unsafe-inline'; img-src 'self' data:; connect-src 'self'");
}

TEST(InjectShellScripts, TheShellScriptsComeBeforeThePagesFirstScript)
{
    const std::string page = inject_shell_scripts(ui_file("index.html"));
    const auto shell = page.find("<script src=\"__shell/shell.js\">");
    const auto dialog = page.find("<script src=\"__shell/dialog.js\">");
    const auto opener = page.find("<script src=\"__shell/opener.js\">");
    const auto first_paint = page.find("<script>");
    ASSERT_NE(shell, std::string::npos);
    EXPECT_LT(shell, dialog);
    EXPECT_LT(dialog, opener);
    EXPECT_LT(opener, first_paint);
    // A page without a head gets the scripts at its very start, position 0.
    EXPECT_EQ(inject_shell_scripts("<p>no head</p>").find("<script src=\"__shell/shell.js\">"), 0u);
}

} // namespace
} // namespace quillmar::app

// File classification over byte-built files, and the content-signature table's lookups.
#include "index/classification.h"

#include <cstdlib>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "index/content_signatures.h"
#include "support/temp_dir.h"

namespace quillmar::index {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes bytes_of(std::string_view text)
{
    return Bytes(text.begin(), text.end());
}

Bytes png_bytes()
{
    Bytes data = bytes_of(std::string_view("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16));
    data.resize(64, 0);
    return data;
}

// A zip whose first local header names the given entry (stored, so the entry's bytes follow the name).
Bytes zip_with_first_entry(std::string_view name, std::string_view content)
{
    Bytes data = bytes_of(std::string_view("PK\x03\x04", 4));
    data.resize(30, 0);
    data[26] = static_cast<std::uint8_t>(name.size());
    data.insert(data.end(), name.begin(), name.end());
    data.insert(data.end(), content.begin(), content.end());
    return data;
}

Bytes tar_bytes()
{
    Bytes data(512, 0);
    const std::string_view magic = "ustar";
    std::copy(magic.begin(), magic.end(), data.begin() + 257);
    return data;
}

TEST(Classification, ContentWinsOverTheNameAndTheNameDecidesOtherwise)
{
    testing::TempDir dir;
    struct Row {
        const char* name;
        Bytes content;
        FileCategory expected;
        std::optional<std::string> mime;
    };
    const Row rows[] = {
        { "notes.txt", png_bytes(), FileCategory::Image, "image/png" },
        { "empty/notes.txt", {}, FileCategory::Document, std::nullopt },
        { "data.SQLite3", bytes_of("plain words, no signature"), FileCategory::Database, std::nullopt },
        { "archive.tar.GZ", bytes_of("plain words"), FileCategory::Archive, std::nullopt },
        { "Makefile", bytes_of("all:\n\ttrue\n"), FileCategory::Other, std::nullopt },
        { "x.makefile", bytes_of("all:\n"), FileCategory::Code, std::nullopt },
        { ".bashrc", bytes_of("alias x=y\n"), FileCategory::Other, std::nullopt },
        { "a.makefileabc", bytes_of("eleven letters"), FileCategory::Other, std::nullopt },
        { "mail.bin", bytes_of(std::string_view("SQLite format 3\0rest", 20)), FileCategory::Database,
            "application/vnd.sqlite3" },
        { "report.zip", zip_with_first_entry("word/document.xml", "<w:document/>"), FileCategory::Document,
            "application/vnd.openxmlformats-officedocument.wordprocessingml.document" },
        { "book.dat", zip_with_first_entry("mimetype", "application/epub+zip"), FileCategory::Archive,
            "application/epub+zip" },
        { "backup.dat", tar_bytes(), FileCategory::Archive, "application/x-tar" },
        { "config.txt", bytes_of("<?xml version=\"1.0\"?><a/>"), FileCategory::Code, "text/xml" },
        { "movie.txt",
            bytes_of(std::string_view("\0\0\0\x18"
                                      "ftypisom\0\0\0\0",
                16)),
            FileCategory::Video, "video/mp4" },
        { "program.doc", bytes_of("MZ\x90\0"), FileCategory::Document, "application/x-msdownload" },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string path = dir.write_file(row.name, row.content);
        EXPECT_EQ(classify_file(path), row.expected);
        EXPECT_EQ(sniff_mime_type(path), row.mime);
    }
    EXPECT_EQ(classify_file(dir.path() + "/missing.mp3"), FileCategory::Audio);
    EXPECT_EQ(sniff_mime_type(dir.path() + "/missing.mp3"), std::nullopt);
    EXPECT_EQ(classify_file(dir.path()), FileCategory::Other);
}

TEST(Classification, NamedPipesAreNotOpened)
{
    // Opening a pipe for reading would wait for a writer forever; only regular files are read.
    testing::TempDir dir;
    const std::string pipe = dir.path() + "/capture.mp4";
    ASSERT_EQ(std::system(("mkfifo '" + pipe + "'").c_str()), 0);
    EXPECT_EQ(sniff_mime_type(pipe), std::nullopt);
    EXPECT_EQ(classify_file(pipe), FileCategory::Video);
}

TEST(Classification, ExtensionsOfPaths)
{
    struct Row {
        const char* path;
        std::optional<std::string_view> extension;
        FileCategory category;
    };
    const Row rows[] = {
        { "/x/photo.JPEG", "JPEG", FileCategory::Image },
        { "clip.ts", "ts", FileCategory::Video },
        { "app.tsx", "tsx", FileCategory::Code },
        { "/a.b/readme", std::nullopt, FileCategory::Other },
        { ".profile", std::nullopt, FileCategory::Other },
        { "..", std::nullopt, FileCategory::Other },
        { "/data/.config.toml", "toml", FileCategory::Code },
        { "gradle.properties", "properties", FileCategory::Code },
        { "name.", "", FileCategory::Other },
        { "song.\xff\xfe", "\xff\xfe", FileCategory::Other },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.path);
        EXPECT_EQ(file_extension(row.path), row.extension);
        EXPECT_EQ(classify_by_extension(row.path), row.category);
    }
    EXPECT_EQ(file_category_key(FileCategory::Database), "database");
    EXPECT_EQ(file_category_label(FileCategory::Database), "Databases");
}

TEST(Classification, CategoryTextsFromMimeTypeThenTheSmallerExtensionTable)
{
    struct Row {
        std::optional<std::string_view> mime;
        std::string_view extension;
        std::string_view expected;
    };
    const Row rows[] = {
        { "image/png", "txt", "image" },
        { "video/mp4", "", "video" },
        { "audio/x-flac", "", "audio" },
        { "text/x-python", "py", "document" },
        { "application/pdf", "", "document" },
        { "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet", "", "document" },
        { "application/epub+zip", "epub", "archive" },
        { "application/x-7z-compressed", "", "archive" },
        { "application/vnd.sqlite3", "jpg", "image" },
        { "image", "gz", "archive" },
        { std::nullopt, "JPEG", "image" },
        { std::nullopt, "tiff", "other" },
        { std::nullopt, "", "other" },
        { std::nullopt, "DOCX", "document" },
        { std::nullopt, "flac", "audio" },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.mime.value_or("<none>")) + " " + std::string(row.extension));
        EXPECT_EQ(category_of_file(row.mime, row.extension), row.expected);
    }
}

TEST(ContentSignatures, ExtensionLookupTellsWhetherDataStartsLikeThatFormat)
{
    const Bytes png = png_bytes();
    const Bytes docx = zip_with_first_entry("[Content_Types].xml", "");
    EXPECT_EQ(starts_with_signature_of("PNG", png), true);
    EXPECT_EQ(starts_with_signature_of("jpg", png), false);
    EXPECT_EQ(starts_with_signature_of("docx", docx), true);
    EXPECT_EQ(starts_with_signature_of("txt", png), std::nullopt);
    EXPECT_EQ(starts_with_signature_of("", png), std::nullopt);
    EXPECT_EQ(starts_with_signature_of("png", Bytes(png.begin(), png.begin() + 4)), false);
    EXPECT_EQ(starts_with_signature_of("tar", tar_bytes()), true);
    EXPECT_EQ(signatures_for_extension("gif").size(), 2u);
    // Too short or empty data matches nothing and reads nothing past its end.
    for (std::size_t cut = 0; cut < 8; ++cut)
        EXPECT_EQ(detect_content_signature(Bytes(png.begin(), png.begin() + static_cast<long>(cut))), nullptr);
}

} // namespace
} // namespace quillmar::index

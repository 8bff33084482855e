// Classification by name, MIME types of byte-built files, and the content-signature table's lookups.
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
    // The length is given because the text holds zero bytes, at which a plain string would end.
    // Only the start looks like a PNG; the rest is zero padding up to 64 bytes.
    Bytes data = bytes_of(std::string_view("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16));
    data.resize(64, 0);
    return data;
}

// A zip whose first local header names the given entry (stored, so the entry's bytes follow the name).
Bytes zip_with_first_entry(std::string_view name, std::string_view content)
{
    // The fixed part of a local header is 30 bytes, with the name's length at byte 26. Only its
    // low byte is set, so names must be shorter than 256. The other fields stay zero, which means
    // stored data and no extra field: with the 8-byte name "mimetype" the content starts at byte
    // 38.
    Bytes data = bytes_of(std::string_view("PK\x03\x04", 4));
    data.resize(30, 0);
    data[26] = static_cast<std::uint8_t>(name.size());
    data.insert(data.end(), name.begin(), name.end());
    data.insert(data.end(), content.begin(), content.end());
    return data;
}

Bytes tar_bytes()
{
    // One header block of 512 bytes. The magic stands at byte 257, so a reader that looks only at
    // the first few bytes cannot recognise a tar.
    Bytes data(512, 0);
    const std::string_view magic = "ustar";
    std::copy(magic.begin(), magic.end(), data.begin() + 257);
    return data;
}

TEST(Classification, MimeTypesFromTheFirstBytes)
{
    testing::TempDir dir;
    struct Row {
        const char* name;
        Bytes content;
        std::optional<std::string> mime;
    };
    // Names and contents disagree on purpose, so a type taken from the extension would fail. Data
    // without a known signature gives no type, not one guessed from the name. The MP4 literal is
    // split because "\x18" would otherwise take the "f" of "ftyp" as one more hex digit.
    const Row rows[] = {
        { "notes.txt", png_bytes(), "image/png" },
        { "empty/notes.txt", {}, std::nullopt },
        { "plain.txt", bytes_of("plain words, no signature"), std::nullopt },
        { "mail.bin", bytes_of(std::string_view("SQLite format 3\0rest", 20)), "application/vnd.sqlite3" },
        { "report.zip", zip_with_first_entry("word/document.xml", "<w:document/>"),
            "application/vnd.openxmlformats-officedocument.wordprocessingml.document" },
        { "book.dat", zip_with_first_entry("mimetype", "application/epub+zip"), "application/epub+zip" },
        { "backup.dat", tar_bytes(), "application/x-tar" },
        { "config.txt", bytes_of("<?xml version=\"1.0\"?><a/>"), "text/xml" },
        { "movie.txt",
            bytes_of(std::string_view("\0\0\0\x18"
                                      "ftypisom\0\0\0\0",
                16)),
            "video/mp4" },
        { "program.doc", bytes_of("MZ\x90\0"), "application/x-msdownload" },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(sniff_mime_type(dir.write_file(row.name, row.content)), row.mime);
    }
    // A missing file and a folder give no type and no error, and the ".mp3" in the name changes
    // nothing.
    EXPECT_EQ(sniff_mime_type(dir.path() + "/missing.mp3"), std::nullopt);
    EXPECT_EQ(sniff_mime_type(dir.path()), std::nullopt);
}

TEST(Classification, NamedPipesAreNotOpened)
{
    // Opening a pipe for reading would wait for a writer forever; only regular files are read.
    testing::TempDir dir;
    const std::string pipe = dir.path() + "/capture.mp4";
    // The pipe must exist, because a missing file also gives no type and the test would then pass
    // without checking anything.
    ASSERT_EQ(std::system(("mkfifo '" + pipe + "'").c_str()), 0);
    EXPECT_EQ(sniff_mime_type(pipe), std::nullopt);
}

TEST(Classification, ExtensionsOfPaths)
{
    struct Row {
        const char* path;
        std::optional<std::string_view> extension;
        FileCategory category;
    };
    // No extension and an empty one are different results: ".profile" has none, as its only dot
    // comes first, while "name." has an empty one. Only the last dot of the last path part counts,
    // so "/a.b/readme" has none. The extension keeps its case and its raw bytes, but the category
    // ignores case and needs the whole extension to match: "makefile" is code, "makefileabc" is
    // not.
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
        { "data.SQLite3", "SQLite3", FileCategory::Database },
        { "archive.tar.GZ", "GZ", FileCategory::Archive },
        { "Makefile", std::nullopt, FileCategory::Other },
        { "x.makefile", "makefile", FileCategory::Code },
        { ".bashrc", std::nullopt, FileCategory::Other },
        { "a.makefileabc", "makefileabc", FileCategory::Other },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.path);
        EXPECT_EQ(file_extension(row.path), row.extension);
        EXPECT_EQ(classify_by_extension(row.path), row.category);
    }
    EXPECT_EQ(file_category_key(FileCategory::Database), "database");
    EXPECT_EQ(file_category_label(FileCategory::Database), "Databases");
}

// The kinds the page sorts by; code and database files are among "other" there.
TEST(Classification, TheKindOfAName)
{
    // These are fewer kinds than FileCategory has: ".sqlite" gives "other" here, while the test
    // above finds a database category for "SQLite3".
    const std::pair<const char*, const char*> rows[] = {
        { "song.ogg", "audio" },
        { "SONG.OGG", "audio" },
        { "voice.opus", "audio" },
        { "clip.ogv", "video" },
        { "movie.mpeg", "video" },
        { "clip.ts", "video" },
        { "photo.tiff", "image" },
        { "scan.PPM", "image" },
        { "layers.xcf", "image" },
        { "letter.odt", "document" },
        { "report.docx", "document" },
        { "book.epub", "document" },
        { "backup.tar.gz", "archive" },
        { "disk.img", "archive" },
        { "main.py", "other" },
        { "mail.sqlite", "other" },
        { "data.bin", "other" },
        { "README", "other" },
        { ".profile", "other" },
    };
    for (const auto& [name, kind] : rows)
        EXPECT_EQ(category_of_name(name), kind) << name;
}

TEST(ContentSignatures, ExtensionLookupTellsWhetherDataStartsLikeThatFormat)
{
    const Bytes png = png_bytes();
    const Bytes docx = zip_with_first_entry("[Content_Types].xml", "");
    // The answer has three states: true when the data starts like the format, false when the
    // format has signatures and none fits, and no value when the table knows none for that
    // extension. Callers must not take the last one, as for "txt", for a mismatch.
    EXPECT_EQ(starts_with_signature_of("PNG", png), true);
    EXPECT_EQ(starts_with_signature_of("jpg", png), false);
    EXPECT_EQ(starts_with_signature_of("docx", docx), true);
    EXPECT_EQ(starts_with_signature_of("txt", png), std::nullopt);
    EXPECT_EQ(starts_with_signature_of("", png), std::nullopt);
    // Four of the eight signature bytes are not enough: a cut signature is a mismatch, not a
    // partial match.
    EXPECT_EQ(starts_with_signature_of("png", Bytes(png.begin(), png.begin() + 4)), false);
    EXPECT_EQ(starts_with_signature_of("tar", tar_bytes()), true);
    // One extension can have several signatures, as GIF has for its two versions, so a lookup has
    // to try them all.
    EXPECT_EQ(signatures_for_extension("gif").size(), 2u);
    // Too short or empty data matches nothing and reads nothing past its end.
    for (std::size_t cut = 0; cut < 8; ++cut)
        EXPECT_EQ(detect_content_signature(Bytes(png.begin(), png.begin() + static_cast<long>(cut))), nullptr);
}

} // namespace
} // namespace quillmar::index

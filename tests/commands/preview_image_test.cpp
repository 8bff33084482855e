// Preview pictures: the fitted size, each decoder, and pictures whose declared size is refused before decoding.
#include "commands/preview_image.h"

#include <gtest/gtest.h>

#include "test_pictures.h"

namespace quillmar::commands {
namespace {

// The tests feed sizes to fitted_preview_size and generated picture bytes to render_preview_image,
// whose result is either a base64 PNG or an error text. Rendered pictures are decoded again to
// check their size and, for the large one, single pixels. The last test covers the failures: too
// many declared pixels, bytes of no known format, empty input and a truncated file.
TEST(PreviewImage, FitsTheBoxKeepingTheAspect)
{
    struct Row {
        PixelSize picture;
        PixelSize fitted;
    };
    // The scale is the smaller of 480 / width and 480 / height, and it enlarges as well as
    // shrinks: 16 × 16 grows 30 times, and 6000 × 4000 shrinks by 0.08 to 480 × 320.
    const Row rows[] = {
        { { 16, 16 }, { 480, 480 } }, { { 960, 240 }, { 480, 120 } }, { { 480, 480 }, { 480, 480 } },
        { { 6000, 4000 }, { 480, 320 } }, { { 1, 3000 }, { 1, 480 } },
        { { 7, 3 }, { 480, 206 } }, // 3 × 480 / 7 = 205.71
        { { 3, 2 }, { 480, 320 } }, { { 1000, 3 }, { 480, 1 } }, // 1.44 rounds to 1
        { { 5000, 1 }, { 480, 1 } }, // 0.096 is raised to 1
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(::testing::Message() << row.picture.width << "x" << row.picture.height);
        EXPECT_EQ(fitted_preview_size(row.picture), row.fitted);
    }
}

TEST(PreviewImage, RendersEachFormatAsAFittedPng)
{
    struct Row {
        const char* name;
        std::vector<std::uint8_t> data;
        PixelSize expected;
    };
    // Small pictures are enlarged to the box in every format: the 64 × 32 JPEG by 7.5 to 480 ×
    // 240, the 20 × 40 WebP by 12 to 240 × 480.
    const Row rows[] = {
        { "png rgb", testing::png_picture(16, 16), { 480, 480 } },
        { "png rgba", testing::png_picture(960, 240, 4), { 480, 120 } },
        { "png exactly the box", testing::png_picture(480, 480), { 480, 480 } },
        { "jpeg", testing::jpeg_picture(64, 32), { 480, 240 } },
        { "webp", testing::webp_picture(20, 40), { 240, 480 } },
        { "gif", testing::gif_picture(), { 480, 480 } },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const auto rendered = render_preview_image(row.data);
        // The assertion stops the test here on failure, since the next line dereferences the
        // result.
        ASSERT_TRUE(rendered) << rendered.error();
        EXPECT_EQ(testing::size_of_base64_png(*rendered), row.expected);
    }
}

TEST(PreviewImage, LargePicturesKeepTheirColoursWhereTheyWere)
{
    // 4000 × 2000 is averaged down before the triangle filter: red stays left, blue right, the seam is mixed.
    const auto rendered = render_preview_image(testing::png_halves(4000, 2000));
    ASSERT_TRUE(rendered) << rendered.error();
    EXPECT_EQ(testing::size_of_base64_png(*rendered), (PixelSize { 480, 240 }));
    EXPECT_EQ(testing::pixel_of_base64_png(*rendered, 0, 0), (testing::Rgb { 255, 0, 0 }));
    EXPECT_EQ(testing::pixel_of_base64_png(*rendered, 100, 239), (testing::Rgb { 255, 0, 0 }));
    EXPECT_EQ(testing::pixel_of_base64_png(*rendered, 479, 120), (testing::Rgb { 0, 0, 255 }));
    // Column 240 of 480 lies just right of the middle, so red there comes from the filter reaching
    // across the seam.
    const testing::Rgb seam = testing::pixel_of_base64_png(*rendered, 240, 120);
    EXPECT_GT(seam.red, 0);
    EXPECT_GT(seam.blue, 0);
}

TEST(PreviewImage, RefusesHugeDeclarationsAndBadData)
{
    const auto bomb = testing::png_header_declaring(100000, 100000, 2048);
    const auto refused = render_preview_image(bomb);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), "image of 100000x100000 pixels is larger than 64 megapixels");
    // 8000 × 8001 is 64,008,000 pixels, just over the limit, while 8000 × 8000 below is exactly
    // 64,000,000 and must fail for another reason.
    EXPECT_FALSE(render_preview_image(testing::png_header_declaring(8000, 8001, 64)));
    EXPECT_EQ(render_preview_image(testing::png_header_declaring(8000, 8000, 64)).error().find("64 megapixels"),
        std::string::npos)
        << "64,000,000 pixels are allowed (and then fail to decode)";
    const std::vector<std::uint8_t> text { 'h', 'e', 'l', 'l', 'o' };
    EXPECT_FALSE(render_preview_image(text));
    EXPECT_FALSE(render_preview_image({}));
    // Half of a valid PNG keeps its header and passes the size check, so the refusal must come
    // from decoding.
    auto cut = testing::png_picture(64, 64);
    cut.resize(cut.size() / 2);
    EXPECT_FALSE(render_preview_image(cut));
}

} // namespace
} // namespace quillmar::commands

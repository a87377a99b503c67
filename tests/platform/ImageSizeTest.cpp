/*
 * Checks that the pixel size is read from JPEG and PNG headers, and that anything else gives no
 * size. A separate encoder makes the images, which the tests then cut short or pad so that the
 * header ends early or starts late. The last test goes through files on disk.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "ImageSize.h"

#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STB_IMAGE_WRITE_STATIC
#include <stb/stb_image_write.h>

using namespace platform;
namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<uint8_t>;

// Callback for the stb writers, which may deliver one image in several pieces, so it adds to the
// end of the buffer passed as context.
void append(void* context, void* data, int size) {
    auto* out = static_cast<Bytes*>(context);
    out->insert(out->end(), static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
}

enum class Kind { Jpeg, Png, Bmp };

// A real image from an encoder apart from the reader under test.
Bytes encode(Kind kind, int w, int h) {
    std::vector<uint8_t> pixels(static_cast<size_t>(w) * h * 3);
    // The cast wraps at 256, giving a varied pattern from the index alone, so runs are repeatable.
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>(i * 7);
    Bytes out;
    switch (kind) {
        case Kind::Jpeg: stbi_write_jpg_to_func(append, &out, w, h, 3, pixels.data(), 80); break;
        case Kind::Png: stbi_write_png_to_func(append, &out, w, h, 3, pixels.data(), w * 3); break;
        case Kind::Bmp: stbi_write_bmp_to_func(append, &out, w, h, 3, pixels.data()); break;
    }
    return out;
}

// Application segments of `total` bytes after the start marker, so the frame
// header starts that far on.
Bytes withPaddingBeforeFrame(Bytes jpeg, size_t total) {
    Bytes pad;
    while (total > 0) {
        // The length field has 16 bits and counts itself but not the two marker bytes, so a
        // segment takes at most 65537 bytes. For a total of 1000, len is 998, and 4 header bytes
        // plus 996 of filling make 1000. The total must not leave a last piece of 1 to 3 bytes,
        // which could not hold the header.
        size_t seg = std::min<size_t>(total, 65535 + 2);
        size_t len = seg - 2;
        pad.insert(pad.end(), {0xff, 0xe9, static_cast<uint8_t>(len >> 8), static_cast<uint8_t>(len & 0xff)});
        pad.resize(pad.size() + len - 2, 0x55);
        total -= seg;
    }
    // The first two bytes are the start marker, which has to stay in front.
    jpeg.insert(jpeg.begin() + 2, pad.begin(), pad.end());
    return jpeg;
}

std::optional<PixelSize> sizeOf(const Bytes& b) { return imagePixelSizeFromBytes(b.data(), b.size()); }

}  // namespace

TEST(ImageSizeTest, RealImagesAnswerTheirStoredSize) {
    struct Case {
        Kind kind;
        int w, h;
    } cases[] = {{Kind::Jpeg, 1, 1}, {Kind::Jpeg, 17, 5}, {Kind::Jpeg, 640, 480},
                 {Kind::Png, 1, 1},  {Kind::Png, 3, 300}, {Kind::Png, 1024, 2}};
    for (const Case& c : cases) {
        EXPECT_EQ(sizeOf(encode(c.kind, c.w, c.h)), (PixelSize{uint64_t(c.w), uint64_t(c.h)})) << c.w << "x" << c.h;
    }
}

TEST(ImageSizeTest, DamagedOtherOrOversizedHeadersAnswerNoSize) {
    Bytes jpeg = encode(Kind::Jpeg, 40, 30);
    Bytes png = encode(Kind::Png, 40, 30);
    // Finds the marker ff c0 of a baseline frame header; the cuts below are counted from it.
    size_t sofAt = 0;
    while (sofAt + 1 < jpeg.size() && !(jpeg[sofAt] == 0xff && jpeg[sofAt + 1] == 0xc0)) ++sofAt;
    ASSERT_LT(sofAt + 19, jpeg.size());
    // A JPEG start, a segment, then no marker but a PNG: a reader that retries
    // the other format on a half-rewound stream would find the PNG's size.
    Bytes pngAfterJpegStart{0xff, 0xd8};
    pngAfterJpegStart.insert(pngAfterJpegStart.end(), png.begin(), png.end());
    pngAfterJpegStart = withPaddingBeforeFrame(pngAfterJpegStart, 1000);

    // The cuts fall inside fields. A PNG has its width at bytes 16 to 19 and its height at 20 to
    // 23, so 20 bytes lack the height. Seven bytes into the JPEG frame the marker, length,
    // precision and height are there, but the width is missing.
    struct Case {
        const char* name;
        Bytes bytes;
    } cases[] = {
        {"empty", {}},
        {"jpeg cut before its frame", Bytes(jpeg.begin(), jpeg.begin() + 20)},
        {"png cut in its header chunk", Bytes(png.begin(), png.begin() + 20)},
        {"png cut after its bit depth", Bytes(png.begin(), png.begin() + 25)},  // the rest must not read as zeros
        {"jpeg cut inside its frame", Bytes(jpeg.begin(), jpeg.begin() + sofAt + 7)},
        {"bmp", encode(Kind::Bmp, 4, 4)},
        {"text", Bytes{'h', 'e', 'l', 'l', 'o'}},
        {"png signature alone", Bytes(png.begin(), png.begin() + 8)},
        {"png after a jpeg start", pngAfterJpegStart},
        {"jpeg frame past the bound", withPaddingBeforeFrame(jpeg, kMaxImageHeaderBytes)},
    };
    for (const Case& c : cases) EXPECT_EQ(sizeOf(c.bytes), std::nullopt) << c.name;

    // A header that ends where the bytes end is whole.
    EXPECT_EQ(sizeOf(Bytes(png.begin(), png.begin() + 29)), (PixelSize{40, 30}));
    // A frame header with three components is 2 marker bytes plus a length of 8 + 3 * 3 = 17, so
    // 19 bytes complete it.
    EXPECT_EQ(sizeOf(Bytes(jpeg.begin(), jpeg.begin() + sofAt + 19)), (PixelSize{40, 30}));
    // Just inside the bound still reads.
    EXPECT_EQ(sizeOf(withPaddingBeforeFrame(jpeg, kMaxImageHeaderBytes - 4096)), (PixelSize{40, 30}));
}

TEST(ImageSizeTest, FilesAreReadOnlyWhenRegular) {
    char tmpl[] = "/tmp/image-size-test-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    fs::path dir = tmpl;
    Bytes jpeg = encode(Kind::Jpeg, 33, 44);
    std::ofstream(dir / "preview.jpg", std::ios::binary).write(reinterpret_cast<const char*>(jpeg.data()), jpeg.size());
    // Opening a fifo for reading normally waits for a writer, and none ever comes here, so a
    // reader that opened it plainly would hang the test.
    ASSERT_EQ(::mkfifo((dir / "fifo.jpg").c_str(), 0644), 0);

    EXPECT_EQ(imagePixelSize((dir / "preview.jpg").string()), (PixelSize{33, 44}));
    EXPECT_EQ(imagePixelSize((dir / "missing.jpg").string()), std::nullopt);
    EXPECT_EQ(imagePixelSize(dir.string()), std::nullopt);
    EXPECT_EQ(imagePixelSize((dir / "fifo.jpg").string()), std::nullopt);  // without waiting for a writer
    fs::remove_all(dir);
}

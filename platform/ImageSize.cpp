#include "ImageSize.h"
#include "Files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>

// Only the readers of the two formats, without file access of their own and
// without the shared failure text (written from any thread otherwise).
#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_STATIC
#define STBI_ONLY_JPEG
#define STBI_ONLY_PNG
#define STBI_NO_STDIO
#define STBI_NO_LINEAR
#define STBI_NO_HDR
#define STBI_NO_FAILURE_STRINGS
#include <stb/stb_image.h>

namespace platform {

namespace {

// Feeds the header reader from a byte source and never past the bound; what
// lies beyond it reads as the end of the file. The decoder reads missing bytes
// as zeros, so a header that asked for more than there was counts as damaged.
struct BoundedReader {
    virtual ~BoundedReader() = default;
    // Bytes at `offset`, at most `size`; 0 at the end, negative on failure.
    virtual long readAt(uint64_t offset, char* into, size_t size) = 0;

    uint64_t offset = 0;
    bool ranOut = false;

    static int read(void* user, char* data, int size) {
        auto* self = static_cast<BoundedReader*>(user);
        if (self->ranOut || size <= 0 || self->offset >= kMaxImageHeaderBytes) {
            self->ranOut = true;
            return 0;
        }
        size_t want = std::min<uint64_t>(static_cast<size_t>(size), kMaxImageHeaderBytes - self->offset);
        long got = self->readAt(self->offset, data, want);
        if (got <= 0) {
            self->ranOut = true;
            return 0;
        }
        self->offset += static_cast<uint64_t>(got);
        return static_cast<int>(got);
    }
    static void skip(void* user, int n) {
        auto* self = static_cast<BoundedReader*>(user);
        if (n <= 0) return;
        self->offset = std::min<uint64_t>(self->offset + static_cast<uint64_t>(n), kMaxImageHeaderBytes);
    }
    static int eof(void* user) {
        auto* self = static_cast<BoundedReader*>(user);
        return self->ranOut || self->offset >= kMaxImageHeaderBytes;
    }

    std::optional<PixelSize> pixelSize() {
        // The format is told from the signature and only its own reader runs:
        // after a failed first reader the decoder retries the next one on a
        // stream it cannot truly rewind, which could find a size in the middle
        // of a damaged file.
        unsigned char head[8];
        long got = readAt(0, reinterpret_cast<char*>(head), sizeof head);
        static constexpr unsigned char kPng[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
        bool jpeg = got >= 2 && head[0] == 0xff && head[1] == 0xd8;
        bool png = got == 8 && std::equal(head, head + 8, kPng);
        if (!jpeg && !png) return std::nullopt;

        stbi_io_callbacks callbacks{&BoundedReader::read, &BoundedReader::skip, &BoundedReader::eof};
        stbi__context context;
        stbi__start_callbacks(&context, &callbacks, this);
        int w = 0, h = 0, comp = 0;
        int ok = jpeg ? stbi__jpeg_info(&context, &w, &h, &comp) : stbi__png_info(&context, &w, &h, &comp);
        if (!ok || ranOut || w <= 0 || h <= 0) return std::nullopt;
        return PixelSize{static_cast<uint64_t>(w), static_cast<uint64_t>(h)};
    }
};

struct FileReader final : BoundedReader {
    int fd;
    explicit FileReader(int f) : fd(f) {}
    long readAt(uint64_t at, char* into, size_t size) override {
        for (;;) {
            ssize_t r = ::pread(fd, into, size, static_cast<off_t>(at));
            if (r < 0 && errno == EINTR) continue;
            return static_cast<long>(r);
        }
    }
};

struct MemoryReader final : BoundedReader {
    const uint8_t* bytes;
    size_t size;
    MemoryReader(const uint8_t* b, size_t s) : bytes(b), size(s) {}
    long readAt(uint64_t at, char* into, size_t want) override {
        if (at >= size) return 0;
        size_t n = std::min<uint64_t>(want, size - at);
        std::copy_n(bytes + at, n, into);
        return static_cast<long>(n);
    }
};

}  // namespace

std::optional<PixelSize> imagePixelSize(const std::string& path) {
    RegularFile file = openRegularFile(path);
    if (!file) return std::nullopt;
    FileReader reader(file.fd());
    return reader.pixelSize();
}

std::optional<PixelSize> imagePixelSizeFromBytes(const uint8_t* bytes, size_t size) {
    if (!bytes) size = 0;
    MemoryReader reader(bytes, size);
    return reader.pixelSize();
}

}  // namespace platform

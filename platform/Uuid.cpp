/*
 * Draws random bytes from the kernel, turns 16 of them into a version 4 uuid, and converts uuids
 * to and from their 36-character text. Bytes come from getrandom, then /dev/urandom, then
 * std::random_device, a later source starting where getrandom stopped. Parsing accepts what
 * formatting writes, so a uuid survives the round trip.
 */
#include "Uuid.h"

#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <random>

#include "Strings.h"
#include "SystemLog.h"

namespace platform {

namespace {

bool fromUrandom(uint8_t* p, size_t n) {
    int fd = ::open("/dev/urandom", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    while (n > 0) {
        ssize_t got = ::read(fd, p, n);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        p += got;
        n -= static_cast<size_t>(got);
    }
    ::close(fd);
    return n == 0;
}

}  // namespace

void randomBytes(void* buffer, size_t length) {
    auto* p = static_cast<uint8_t*>(buffer);
    size_t n = length;
    while (n > 0) {
        ssize_t got = ::getrandom(p, n, 0);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        p += got;
        n -= static_cast<size_t>(got);
    }
    // fromUrandom gets copies of p and n, so if it fails part way the loop below still starts at
    // the first byte getrandom left unfilled. A zero length returns here.
    if (n == 0 || fromUrandom(p, n)) return;
    // No kernel random source at all: identities must still differ.
    systemLog("randomBytes: no kernel random source; using std::random_device");
    std::random_device rd;
    for (size_t i = 0; i < n; ++i) p[i] = static_cast<uint8_t>(rd());
}

Uuid Uuid::random() {
    Uuid u;
    randomBytes(u.bytes.data(), u.bytes.size());
    // The high half of byte 6 becomes the version: 0xAB turns into 0x4B.
    u.bytes[6] = static_cast<uint8_t>((u.bytes[6] & 0x0F) | 0x40);
    u.bytes[8] = static_cast<uint8_t>((u.bytes[8] & 0x3F) | 0x80);
    return u;
}

std::optional<Uuid> Uuid::fromString(std::string_view text) {
    if (text.size() != 36) return std::nullopt;
    Uuid u;
    size_t byte = 0;
    for (size_t i = 0; i < text.size();) {
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (text[i] != '-') return std::nullopt;
            ++i;
            continue;
        }
        // The length check and the even-sized groups (8, 4, 4, 4, 12) keep i + 1 within the text,
        // at most 35.
        int hi = hexDigitValue(text[i]), lo = hexDigitValue(text[i + 1]);
        if (hi < 0 || lo < 0) return std::nullopt;
        u.bytes[byte++] = static_cast<uint8_t>(hi << 4 | lo);
        i += 2;
    }
    return u;
}

std::string Uuid::string() const {
    static const char* hex = "0123456789ABCDEF";
    std::string s;
    s.reserve(36);
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) s += '-';
        s += hex[bytes[i] >> 4];
        s += hex[bytes[i] & 15];
    }
    return s;
}

bool Uuid::isNull() const {
    for (uint8_t b : bytes) {
        if (b) return false;
    }
    return true;
}

}  // namespace platform

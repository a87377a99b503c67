// Text helpers over arbitrary bytes: every answer is well-formed UTF-8 and the
// UTF-16 measures agree with each other.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "Strings.h"

namespace {

void check(bool ok) {
    if (!ok) {
        abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The first byte splits the input into a text and a second text.
    if (size == 0) {
        return 0;
    }
    // The remainder needs a non-zero size and is at most size - 1, the length of what follows the
    // first byte. With size 5 and first byte 13, cut is 3: a takes three bytes and b the last one.
    // Later checks reuse cut as a UTF-16 length and offset.
    const size_t cut = data[0] % size;
    const std::string_view all(reinterpret_cast<const char*>(data) + 1, size - 1);
    const std::string_view a = all.substr(0, cut < all.size() ? cut : all.size());
    // The split is by bytes and may fall inside a multi-byte character, so either text can be
    // malformed even when the input is not.
    const std::string_view b = all.substr(a.size());

    const size_t length = platform::utf16Length(a);
    check(platform::toUtf16(a).size() == length);
    check(platform::isValidUtf8(platform::fromUtf16(platform::toUtf16(a))));
    for (const std::string& s : {platform::nfd(a), platform::nfc(a), platform::lowercaseString(a),
                                 platform::uppercaseString(a), platform::foldedCase(a),
                                 platform::trimmingWhitespaceAndNewlines(a), platform::truncatedToUtf16Length(a, cut)}) {
        check(platform::isValidUtf8(s));
    }
    // At most, not exactly: a text shorter than cut stays shorter.
    check(platform::utf16Length(platform::truncatedToUtf16Length(a, cut)) <= cut);
    // With cut 7 the range starts at unit 3 and spans 2 units. No answer is accepted, but an
    // answer must have exactly the length asked for.
    if (auto sub = platform::substringWithUtf16Range(a, cut / 2, cut / 3)) {
        check(platform::isValidUtf8(*sub) && platform::utf16Length(*sub) == cut / 3);
    }
    if (auto at = platform::utf8OffsetForUtf16Offset(a, cut)) {
        check(*at <= a.size() && platform::utf16OffsetForUtf8Offset(a, *at) == cut);
    }
    for (unsigned options : {0u, 1u, 2u, 64u, 65u}) {
        const int ab = platform::compare(a, b, options);
        // Swapping the texts must negate the result exactly, so an order that depends on argument
        // position traps.
        check(ab == -platform::compare(b, a, options));
        check(platform::compare(a, a, options) == 0);
    }
    if (auto n = platform::caseInsensitivePrefixLength(a, b)) {
        check(*n <= a.size());
    }
    (void)platform::integerValue(a);
    (void)platform::doubleValue(a);
    for (const std::string& p : {platform::lastPathComponent(a), platform::deletingLastPathComponent(a),
                                 platform::pathExtension(a), platform::deletingPathExtension(a),
                                 platform::appendingPathComponent(a, b)}) {
        // The extra byte leaves room for one separator between the joined texts.
        check(p.size() <= a.size() + b.size() + 1);
    }
    return 0;
}

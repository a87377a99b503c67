/*
 * Packs the 16 bytes of a uuid into 22 characters, six bits each, and swaps one character to move
 * between the two string forms. The Value and array conversions rest on the same replacement
 * helper, which leaves strings without that character, and values that are not strings, as they
 * are.
 */
#include "ZbUuidCreator.h"

#include <algorithm>

#include "Uuid.h"

inline namespace VEMB_PRISMARA_ {

using platform::Value;

namespace {

// The position of a character is the six-bit value it stands for, so the order must not change;
// "%" has 63.
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+%";

std::string replaced(const std::string& s, char from, char to) {
    std::string out = s;
    std::replace(out.begin(), out.end(), from, to);
    return out;
}

Value replaced(const Value& v, char from, char to) {
    if (!v.isString() || v.string().find(from) == std::string::npos) return v;
    return Value(replaced(v.string(), from, to));
}

}  // namespace

std::string ZbUuidCreator::stringForUuidBytes(const std::array<uint8_t, 16>& b) {
    std::string out;
    out.reserve(22);
    for (size_t i = 0; i < 15; i += 3) {
        uint8_t x = b[i], y = b[i + 1], z = b[i + 2];
        // Bytes 0x12 0x34 0x56 give the values 4, 35, 17 and 22, hence "EjRW".
        out += kAlphabet[x >> 2];
        out += kAlphabet[((x & 3) << 4) | (y >> 4)];
        out += kAlphabet[((y & 15) << 2) | (z >> 6)];
        out += kAlphabet[z & 63];
    }
    // The sixteenth byte is left over: six bits, then its last two followed by four zero bits, so
    // the string ends in A, Q, g or w.
    out += kAlphabet[b[15] >> 2];
    out += kAlphabet[(b[15] & 3) << 4];
    return out;
}

std::optional<std::string> ZbUuidCreator::newUniversallyUniqueString() {
    return stringForUuidBytes(platform::Uuid::random().bytes);
}

std::string ZbUuidCreator::convertUniversallyUniqueString(const std::string& uuid) { return replaced(uuid, '/', '%'); }
Value ZbUuidCreator::convertUniversallyUniqueString(const Value& uuid) { return replaced(uuid, '/', '%'); }
std::string ZbUuidCreator::convertToOldUniversallyUniqueString(const std::string& uuid) { return replaced(uuid, '%', '/'); }
Value ZbUuidCreator::convertToOldUniversallyUniqueString(const Value& uuid) { return replaced(uuid, '%', '/'); }

namespace {

platform::Array replacedEach(const platform::Array& uuids, char from, char to) {
    if (uuids.empty()) return uuids;
    platform::Array out;
    out.reserve(uuids.size());
    for (const Value& u : uuids) out.push_back(replaced(u, from, to));
    return out;
}

}  // namespace

platform::Array ZbUuidCreator::convertOldUniversallyUniqueStringsToNew(const platform::Array& uuids) { return replacedEach(uuids, '/', '%'); }
platform::Array ZbUuidCreator::convertNewUniversallyUniqueStringsToOld(const platform::Array& uuids) { return replacedEach(uuids, '%', '/'); }

}  // namespace VEMB_PRISMARA_

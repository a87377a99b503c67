/*
 * Converts Value trees to and from property lists in binary or XML form. Reading looks at the
 * first eight bytes: binary data goes straight to BinaryReader, anything else is taken as XML,
 * checked by two text scans, given plain integers where needed and sent through libplist before
 * BinaryReader sees it. Writing runs the other way: BinaryWriter first collects the objects and
 * then lays them out, and for XML the UIDs are spelled out beforehand and libplist prints the
 * result. Refused input comes back as an empty Value, refused output as nullopt or false.
 */
#include "PropertyList.h"

#include <plist/plist.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string_view>
#include <unordered_map>

#include "Files.h"
#include "Strings.h"

// The binary form is read and written here rather than by libplist: its
// binary parser recurses without bound on nested input, and its node API
// cannot express 64-bit dates or mark integers above INT64_MAX. libplist
// parses and prints XML; the bridge goes through the binary form in both
// directions so that one converter produces every Value.

namespace platform {

std::string Uid::description() const {
    return "<CFKeyedArchiverUID>{value = " + std::to_string(m_value) + "}";
}

bool Uid::isEqual(const Object& other) const {
    const Uid* u = dynamic_cast<const Uid*>(&other);
    return u && u->m_value == m_value;
}

// The constant sets the hash apart from that of the bare number. Equal values still hash alike, as
// isEqual() requires.
size_t Uid::hash() const { return std::hash<uint64_t>{}(m_value) ^ 0x75696421; }

Value uidValue(uint64_t value) { return Value(std::make_shared<Uid>(value)); }

// The pointer is borrowed from the object v shares, so it must not be kept longer than that object
// lives.
const Uid* asUid(const Value& v) {
    if (v.kind() != Value::Kind::Object) return nullptr;
    return dynamic_cast<const Uid*>(v.object().get());
}

namespace {

constexpr char kBinaryMagic[] = "bplist00";
// Leaves out the terminating zero that the array above also holds.
constexpr size_t kMagicSize = 8;
// The trailer as read() and write() use it: six bytes passed over, the offset width, the reference
// width, then three 8-byte numbers for the object count, the top object and the start of the
// offset table.
constexpr size_t kTrailerSize = 32;

// ---- UTF-16 text -----------------------------------------------------------

// Unpaired surrogates become U+FFFD.
std::string utf16BEToUtf8(const uint8_t* p, size_t units) {
    // The caller has checked that 2 * units bytes are there. The high byte comes first: 0x00 0xE9
    // becomes U+00E9.
    std::u16string u(units, u'\0');
    for (size_t i = 0; i < units; ++i) u[i] = static_cast<char16_t>((p[2 * i] << 8) | p[2 * i + 1]);
    return fromUtf16(u);
}

// Writers use the one-byte form for ASCII only; other bytes are read as Latin-1.
std::string latin1ToUtf8(const uint8_t* p, size_t size) { return fromUtf16(std::u16string(p, p + size)); }

// ---- Binary reader ---------------------------------------------------------

class BinaryReader {
public:
    // Neither the bytes nor the limits are copied, so both must outlive the reader. The values it
    // returns hold their own copies of text and data.
    BinaryReader(const uint8_t* d, size_t n, const PropertyListLimits& limits, bool xmlUids)
        : m_d(d), m_n(n), m_limits(limits), m_xmlUids(xmlUids) {}

    Value read() {
        // Testing the size first keeps the trailer from overlapping the header and the subtraction
        // below from wrapping.
        if (m_n < kMagicSize + kTrailerSize || std::memcmp(m_d, kBinaryMagic, kMagicSize) != 0) return {};
        const uint8_t* t = m_d + m_n - kTrailerSize;
        m_offSize = t[6];
        m_refSize = t[7];
        uint64_t numObjects = be(t + 8, 8), top = be(t + 16, 8), tableOff = be(t + 24, 8);
        if (m_offSize < 1 || m_offSize > 8 || m_refSize < 1 || m_refSize > 8) return {};
        size_t tableLimit = m_n - kTrailerSize;
        if (tableOff < kMagicSize || tableOff > tableLimit) return {};
        if (numObjects == 0 || top >= numObjects) return {};
        // Divides instead of multiplying, so a huge count cannot overflow. In a 100-byte file
        // tableLimit is 68; a table at 60 with one-byte offsets has room for 8 objects, and a
        // count of 9 is refused. After this, every reference below numObjects has a whole table
        // entry.
        if (numObjects > (tableLimit - tableOff) / m_offSize) return {};
        m_tableOff = static_cast<size_t>(tableOff);
        m_numObjects = static_cast<size_t>(numObjects);
        m_active.assign(m_numObjects, 0);
        Value v;
        if (!readObject(top, 0, v)) return {};
        return v;
    }

private:
    const uint8_t* m_d;
    size_t m_n;
    const PropertyListLimits& m_limits;
    bool m_xmlUids;
    unsigned m_offSize = 0, m_refSize = 0;
    size_t m_tableOff = 0, m_numObjects = 0;
    // Counts objects each time they are read, not distinct ones.
    size_t m_produced = 0;
    std::vector<uint8_t> m_active;  // containers being read, to refuse cycles

    static uint64_t be(const uint8_t* p, unsigned width) {
        uint64_t v = 0;
        for (unsigned i = 0; i < width; ++i) v = (v << 8) | p[i];
        return v;
    }

    // Objects lie between the header and the offset table.
    bool has(size_t pos, uint64_t len) const { return pos <= m_tableOff && len <= m_tableOff - pos; }

    // Lengths up to 14 sit in the marker's low half. 15 means that an integer object of 1, 2, 4 or
    // 8 bytes follows with the real length: 0x5F 0x10 0x14 is one-byte text of length 20. pos is
    // left on the first byte of the content.
    bool readLength(size_t& pos, uint8_t info, uint64_t& len) const {
        if (info != 0xF) {
            len = info;
            return true;
        }
        if (!has(pos, 1)) return false;
        uint8_t m = m_d[pos++];
        if ((m & 0xF0) != 0x10 || (m & 0x0F) > 3) return false;
        unsigned w = 1u << (m & 0x0F);
        if (!has(pos, w)) return false;
        len = be(m_d + pos, w);
        pos += w;
        return true;
    }

    // Does not check pos: readContainer() has already made sure that the whole reference list lies
    // within bounds.
    bool readRef(size_t pos, uint64_t& ref) const {
        ref = be(m_d + pos, m_refSize);
        return ref < m_numObjects;
    }

    // Expects ref to be below m_numObjects, which read() checks for the top object and readRef()
    // for the others. On false, out is not to be used, and the whole read fails with it.
    bool readObject(uint64_t ref, size_t depth, Value& out) {
        // An object referred to twice is read twice, so sharing can multiply the work: 30 arrays,
        // each naming the next one twice, would unfold to about a billion leaves. This limit ends
        // that, which the depth limit alone would not.
        if (++m_produced > m_limits.maxObjects) return false;
        size_t pos = static_cast<size_t>(be(m_d + m_tableOff + ref * m_offSize, m_offSize));
        // Offsets must point between the header and the table, so the marker byte read next is in
        // range.
        if (pos < kMagicSize || pos >= m_tableOff) return false;
        uint8_t marker = m_d[pos++];
        uint8_t type = marker >> 4, info = marker & 0x0F;
        switch (type) {
            case 0x0:
                // Only false (0x08) and true (0x09) are taken; the other markers of this group,
                // null among them, are refused.
                if (info != 0x8 && info != 0x9) return false;
                out = Value(info == 0x9);
                return true;
            case 0x1: return readInteger(pos, info, out);
            case 0x2:
            case 0x3: return readReal(pos, type, info, out);
            case 0x4:
            case 0x5:
            case 0x6: return readBytes(pos, type, info, out);
            case 0x8: {
                // For UIDs the low half is the width less one, not a power of two: 0x80 has one
                // byte, 0x81 two, 0x83 four.
                unsigned w = info + 1u;
                if (w > 8 || !has(pos, w)) return false;
                out = uidValue(be(m_d + pos, w));
                return true;
            }
            case 0xA:
            case 0xD: return readContainer(ref, pos, type, info, depth, out);
            default: return false;
        }
    }

    // 1, 2 and 4-byte integers are unsigned, 8-byte ones signed; the 16-byte
    // form holds what 64 bits hold, signed or unsigned.
    bool readInteger(size_t pos, uint8_t info, Value& out) const {
        if (info > 4) return false;
        unsigned w = 1u << info;
        if (!has(pos, w)) return false;
        if (w < 16) {
            // The cast gives 8-byte integers their sign, so eight 0xFF bytes are -1. Narrower ones
            // stay positive: a single 0xFF is 255.
            out = Value(static_cast<int64_t>(be(m_d + pos, w)));
            return true;
        }
        uint64_t hi = be(m_d + pos, 8), lo = be(m_d + pos + 8, 8);
        // The upper half only extends the sign. With hi 0, a lo of 2^63 or more becomes a UInt,
        // since Int cannot hold it.
        if (hi == 0) {
            if (lo <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
                out = Value(static_cast<int64_t>(lo));
            } else {
                out = Value(lo);
            }
            return true;
        }
        // With hi all ones the number is negative, and lo needs its top bit set to be within
        // int64_t; otherwise the value lies below INT64_MIN.
        if (hi == ~uint64_t{0} && (lo >> 63) == 1) {
            out = Value(static_cast<int64_t>(lo));
            return true;
        }
        return false;  // beyond 64 bits
    }

    // Reals (4 or 8 bytes) and dates (8 bytes).
    bool readReal(size_t pos, uint8_t type, uint8_t info, Value& out) const {
        // A 4-byte real is widened to double. A date with this width fails the next test, because
        // dates are taken in 8 bytes only.
        if (type == 0x2 && info == 2 && has(pos, 4)) {
            uint32_t bits = static_cast<uint32_t>(be(m_d + pos, 4));
            float f;
            std::memcpy(&f, &bits, 4);
            out = Value(static_cast<double>(f));
            return true;
        }
        if (info != 3 || !has(pos, 8)) return false;
        uint64_t bits = be(m_d + pos, 8);
        double d;
        // Copying the bits reinterprets them as a double without breaking the aliasing rules.
        std::memcpy(&d, &bits, 8);
        out = type == 0x2 ? Value(d) : Value(Date{d});
        return true;
    }

    // Data, one-byte text and UTF-16 text.
    bool readBytes(size_t pos, uint8_t type, uint8_t info, Value& out) const {
        uint64_t len;
        if (!readLength(pos, info, len)) return false;
        if (type == 0x6) {
            // len counts UTF-16 units. The first test keeps len * 2 from wrapping before has()
            // looks at it.
            if (len > m_tableOff / 2 || !has(pos, len * 2)) return false;
            out = Value(utf16BEToUtf8(m_d + pos, len));
            return true;
        }
        if (!has(pos, len)) return false;
        if (type == 0x4) {
            out = Value(Data(m_d + pos, m_d + pos + len));
        } else {
            out = Value(latin1ToUtf8(m_d + pos, static_cast<size_t>(len)));
        }
        return true;
    }

    // Arrays and dictionaries, bounded in depth and refused when one holds itself.
    bool readContainer(uint64_t ref, size_t pos, uint8_t type, uint8_t info, size_t depth, Value& out) {
        uint64_t count;
        if (!readLength(pos, info, count)) return false;
        uint64_t refs = type == 0xD ? 2 : 1;
        // Dividing first keeps the product from overflowing. It also ties count to the size of the
        // data, so the reserve() in readArray() cannot be made huge by a false length.
        if (count > m_tableOff / m_refSize / refs || !has(pos, count * refs * m_refSize)) return false;
        // The top object has depth 0, so a maxDepth of 1 allows one container holding scalars and
        // refuses a container inside it.
        if (depth >= m_limits.maxDepth || m_active[ref]) return false;
        m_active[ref] = 1;
        bool ok = type == 0xA ? readArray(pos, count, depth, out) : readDictionary(pos, count, depth, out);
        // Cleared again so that the same container may appear in two places side by side; only one
        // that lies inside itself is refused.
        m_active[ref] = 0;
        return ok;
    }

    bool readArray(size_t pos, uint64_t count, size_t depth, Value& out) {
        Array items;
        items.reserve(static_cast<size_t>(count));
        for (uint64_t i = 0; i < count; ++i) {
            uint64_t r;
            Value v;
            if (!readRef(pos + i * m_refSize, r) || !readObject(r, depth + 1, v)) return false;
            items.push_back(std::move(v));
        }
        out = Value(std::move(items));
        return true;
    }

    bool readDictionary(size_t pos, uint64_t count, size_t depth, Value& out) {
        Dictionary dict;
        // All key references come first, then all value references. With three entries and 2-byte
        // references the keys take pos to pos + 5 and the values start at pos + 6.
        size_t valuesAt = pos + static_cast<size_t>(count) * m_refSize;
        for (uint64_t i = 0; i < count; ++i) {
            uint64_t kr, vr;
            Value k, v;
            if (!readRef(pos + i * m_refSize, kr) || !readObject(kr, depth + 1, k) || !k.isString()) return false;
            if (!readRef(valuesAt + i * m_refSize, vr) || !readObject(vr, depth + 1, v)) return false;
            dict.set(k.string(), std::move(v));
        }
        // The XML form spells a UID as a one-entry dictionary.
        if (m_xmlUids && dict.size() == 1 && dict.entries()[0].first == "CF$UID") {
            const Value& n = dict.entries()[0].second;
            // A negative number or another kind of value under this key is no UID, and the
            // dictionary is kept as it is.
            if ((n.kind() == Value::Kind::Int && n.longLongValue() >= 0) || n.kind() == Value::Kind::UInt) {
                out = uidValue(n.unsignedLongLongValue());
                return true;
            }
        }
        out = Value(std::move(dict));
        return true;
    }
};

// ---- Binary writer ---------------------------------------------------------

class BinaryWriter {
public:
    // Works in two passes, because the width of a reference depends on how many objects there are
    // in the end. A writer serves one call: the objects collected are not cleared afterwards.
    std::optional<Data> write(const Value& root) {
        uint64_t top;
        if (!add(root, 0, top)) return std::nullopt;
        size_t count = m_objects.size();
        // The largest index decides the width: 256 objects have indexes up to 255 and need one
        // byte, 257 need two. count is at least 1 here, since add() has stored the root.
        m_refSize = widthFor(count - 1);
        Data out(kBinaryMagic, kBinaryMagic + kMagicSize);
        std::vector<uint64_t> offsets;
        offsets.reserve(count);
        for (const Obj& o : m_objects) {
            // The offset is noted before the object's bytes are added, so it points at the marker.
            offsets.push_back(out.size());
            if (!o.container) {
                out.insert(out.end(), o.bytes.begin(), o.bytes.end());
                continue;
            }
            uint64_t n = o.dict ? o.refs.size() / 2 : o.refs.size();
            uint8_t type = o.dict ? 0xD0 : 0xA0;
            // 15 itself cannot go into the marker, where it announces a separate length: an array
            // of 15 starts with 0xAF 0x10 0x0F.
            if (n < 15) {
                out.push_back(static_cast<uint8_t>(type | n));
            } else {
                out.push_back(type | 0x0F);
                std::string len = intBytes(n, false);
                out.insert(out.end(), len.begin(), len.end());
            }
            for (uint64_t r : o.refs) putBE(out, r, m_refSize);
        }
        uint64_t tableOff = out.size();
        // Offsets grow in the order written, so the last one is the largest and sets the width for
        // the whole table.
        unsigned offSize = widthFor(offsets.empty() ? 0 : offsets.back());
        for (uint64_t off : offsets) putBE(out, off, offSize);
        out.insert(out.end(), 6, 0);
        out.push_back(static_cast<uint8_t>(offSize));
        out.push_back(static_cast<uint8_t>(m_refSize));
        putBE(out, count, 8);
        putBE(out, top, 8);
        putBE(out, tableOff, 8);
        return out;
    }

    size_t maxDepth = 512;

private:
    // One entry of the object table, whose index is what references name. Scalars are encoded at
    // once; containers keep their references until write() knows the width.
    struct Obj {
        bool container = false;
        bool dict = false;
        std::string bytes;           // scalars: their whole encoding
        std::vector<uint64_t> refs;  // containers: keys then values for dictionaries
    };
    std::vector<Obj> m_objects;
    // Keyed by the encoded bytes, marker included: Int 5 and UInt 5 encode alike and share an
    // entry, while the double 5.0 gets its own. Dictionary keys share entries with equal string
    // values.
    std::unordered_map<std::string, uint64_t> m_scalars;  // identical scalars are stored once
    unsigned m_refSize = 1;

    // Only 1, 2, 4 and 8 are possible, since integers encode their width as a power of two.
    static unsigned widthFor(uint64_t v) {
        if (v < 0x100) return 1;
        if (v < 0x10000) return 2;
        if (v < 0x100000000ULL) return 4;
        return 8;
    }

    static void putBE(Data& out, uint64_t v, unsigned width) {
        // The highest byte goes out first: 0x012C in two bytes is 0x01, 0x2C. Counting down inside
        // the test lets the unsigned index end at 0 without wrapping in the body.
        for (unsigned i = width; i-- > 0;) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
    }

    static void putBE(std::string& out, uint64_t v, unsigned width) {
        for (unsigned i = width; i-- > 0;) out += static_cast<char>(static_cast<uint8_t>(v >> (8 * i)));
    }

    // `big` marks an unsigned value above INT64_MAX, which takes the 16-byte form.
    static std::string intBytes(uint64_t v, bool big) {
        std::string s;
        if (big) {
            // Eight zero bytes above the value mark it as positive. In the 8-byte form 2^63 would
            // be read back as INT64_MIN.
            s += '\x14';
            s.append(8, '\0');
            putBE(s, v, 8);
            return s;
        }
        // A negative number arrives as its two's complement with the top bit set and needs all 8
        // bytes, because shorter forms are read as unsigned. So 200 gives 0x10 0xC8, 300 gives
        // 0x11 0x01 0x2C, and -1 gives 0x13 and eight 0xFF.
        unsigned w = (v >> 63) ? 8 : widthFor(v);
        s += static_cast<char>(0x10 | (w == 1 ? 0 : w == 2 ? 1 : w == 4 ? 2 : 3));
        putBE(s, v, w);
        return s;
    }

    // The counterpart of readLength(): type is the marker's upper half, such as 0x50 for one-byte
    // text.
    static std::string lengthMarker(uint8_t type, uint64_t len) {
        std::string s;
        if (len < 15) {
            s += static_cast<char>(type | len);
        } else {
            s += static_cast<char>(type | 0x0F);
            s += intBytes(len, false);
        }
        return s;
    }

    // Returns the index of an equal scalar if there is one. Containers do not pass through here,
    // so equal containers are written separately.
    uint64_t addScalar(std::string bytes) {
        auto it = m_scalars.find(bytes);
        if (it != m_scalars.end()) return it->second;
        uint64_t idx = m_objects.size();
        m_scalars.emplace(bytes, idx);
        Obj o;
        o.bytes = std::move(bytes);
        m_objects.push_back(std::move(o));
        return idx;
    }

    // ASCII text keeps one byte per character: "abc" is 0x53 and three bytes. Anything else goes
    // out as UTF-16 with its length in units, so "é" is 0x61 0x00 0xE9 and a character outside the
    // basic plane counts as two.
    static std::string stringBytes(const std::string& str) {
        bool ascii = true;
        for (unsigned char c : str) ascii = ascii && c < 0x80;
        if (ascii) return lengthMarker(0x50, str.size()) + str;
        std::u16string u = toUtf16(str);
        std::string s = lengthMarker(0x60, u.size());
        for (char16_t c : u) putBE(s, c, 2);
        return s;
    }

    static std::string doubleBytes(uint8_t marker, double d) {
        uint64_t bits;
        std::memcpy(&bits, &d, 8);
        std::string s(1, static_cast<char>(marker));
        putBE(s, bits, 8);
        return s;
    }

    // Stores v and everything below it and puts its index in idx. On false the objects already
    // collected are incomplete, and write() gives up without using them.
    bool add(const Value& v, size_t depth, uint64_t& idx) {
        switch (v.kind()) {
            case Value::Kind::Bool: idx = addScalar(v.boolValue() ? "\x09" : "\x08"); return true;
            case Value::Kind::Int: idx = addScalar(intBytes(static_cast<uint64_t>(v.longLongValue()), false)); return true;
            case Value::Kind::UInt: {
                uint64_t u = v.unsignedLongLongValue();
                // A UInt below 2^63 takes the ordinary form and is therefore read back as an Int.
                idx = addScalar(intBytes(u, u >> 63));
                return true;
            }
            case Value::Kind::Double: idx = addScalar(doubleBytes(0x23, v.doubleValue())); return true;
            case Value::Kind::Date: idx = addScalar(doubleBytes(0x33, v.date().seconds)); return true;
            case Value::Kind::String: idx = addScalar(stringBytes(v.string())); return true;
            case Value::Kind::Data: {
                const Data& d = v.data();
                idx = addScalar(lengthMarker(0x40, d.size()) + std::string(d.begin(), d.end()));
                return true;
            }
            case Value::Kind::Object: {
                // UIDs are the only objects with an encoding here; other objects make the whole
                // write fail.
                const Uid* u = asUid(v);
                if (!u) return false;
                unsigned w = widthFor(u->value());
                // Width less one, as readObject() expects: the value 300 becomes 0x81 0x01 0x2C.
                std::string s(1, static_cast<char>(0x80 | (w - 1)));
                putBE(s, u->value(), w);
                idx = addScalar(std::move(s));
                return true;
            }
            case Value::Kind::Array:
            case Value::Kind::Dictionary: {
                if (depth >= maxDepth) return false;
                // The slot is taken before the children are added, so a container precedes the
                // children stored for it, and a root container has index 0.
                idx = m_objects.size();
                m_objects.emplace_back();
                m_objects[idx].container = true;
                // Kept outside the slot because adding children can grow m_objects and move its
                // elements. The slot is looked up again by index once they are done.
                std::vector<uint64_t> refs;
                if (v.isArray()) {
                    refs.reserve(v.array().size());
                    for (const Value& item : v.array()) {
                        uint64_t r;
                        if (!add(item, depth + 1, r)) return false;
                        refs.push_back(r);
                    }
                } else {
                    const Dictionary& d = v.dictionary();
                    // Sized in full beforehand: the recursive call below writes through a
                    // reference into this vector, which a reallocation would break. Keys fill the
                    // first half and values the second, at the same distance.
                    refs.resize(d.size() * 2);
                    size_t i = 0;
                    for (const auto& [key, value] : d) {
                        refs[i] = addScalar(stringBytes(key));
                        if (!add(value, depth + 1, refs[d.size() + i])) return false;
                        ++i;
                    }
                    m_objects[idx].dict = true;
                }
                m_objects[idx].refs = std::move(refs);
                return true;
            }
            default:
                return false;  // null, sets, row-id lists and other objects have no plist form
        }
    }
};

// ---- XML through libplist --------------------------------------------------

struct PlistFree {
    // Frees the whole tree below the root node. unique_ptr does not call this for a null pointer,
    // so a failed parse needs no special case.
    void operator()(plist_t p) const { plist_free(p); }
};
using PlistPtr = std::unique_ptr<void, PlistFree>;

// pos must not be beyond the end of s, or the subtraction wraps.
bool startsWith(std::string_view s, size_t pos, std::string_view prefix) {
    return s.size() - pos >= prefix.size() && s.compare(pos, prefix.size(), prefix) == 0;
}

bool isNameChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' || c == ':' || c == '.';
}

// The tag that starts at s[pos] ('<'): whether it closes, its name, and the
// position of its '>' (s.size() when it has none), passing over quoted
// attribute values.
struct XmlTag {
    bool closing;
    std::string_view name;
    size_t end;
};

// Expects s[pos] to be '<'. The name returned is a view into s and lives no longer than the text
// does.
XmlTag readXmlTag(std::string_view s, size_t pos) {
    const bool closing = startsWith(s, pos, "</");
    const size_t nameStart = pos + (closing ? 2 : 1);
    size_t nameEnd = nameStart;
    while (nameEnd < s.size() && isNameChar(s[nameEnd])) ++nameEnd;
    size_t j = nameEnd;
    char quote = 0;
    for (; j < s.size(); ++j) {
        // Inside quotes only the same quote character counts, so the '>' in a="x>y" does not end
        // the tag.
        if (quote) {
            if (s[j] == quote) quote = 0;
        } else if (s[j] == '"' || s[j] == '\'') {
            quote = s[j];
        } else if (s[j] == '>') {
            break;
        }
    }
    return {closing, s.substr(nameStart, nameEnd - nameStart), j};
}

// libplist frees XML trees recursively: refuse nesting deeper than the limit
// before handing the text over. The scan may overestimate depth (that only
// refuses), never underestimate it: libplist takes any tag beginning with
// "array" or "dict" for a container, so every such text counts as an opening
// wherever it stands, and only an exact closing tag outside comments, CDATA
// and quoted attribute values counts as a closing.
bool xmlDepthWithin(std::string_view s, size_t maxDepth) {
    // Positions of exact closing tags, ascending because the scan only moves forward.
    std::vector<size_t> closings;
    size_t i = 0;
    while ((i = s.find('<', i)) != std::string_view::npos) {
        if (startsWith(s, i, "<!--")) {
            size_t e = s.find("-->", i + 4);
            i = e == std::string_view::npos ? s.size() : e + 3;
            continue;
        }
        if (startsWith(s, i, "<![CDATA[")) {
            size_t e = s.find("]]>", i + 9);
            i = e == std::string_view::npos ? s.size() : e + 3;
            continue;
        }
        const XmlTag tag = readXmlTag(s, i);
        const bool closing = tag.closing;
        const std::string_view name = tag.name;
        const size_t j = tag.end;
        if (closing && (name == "array" || name == "dict")) closings.push_back(i);
        i = j < s.size() ? j + 1 : s.size();
    }
    std::vector<size_t> openings;
    // This second search ignores all structure. A self-closed "<array/>" adds no depth, but
    // "<array />" with a blank counts as an opening, which errs towards refusing.
    for (std::string_view tag : {std::string_view("<array"), std::string_view("<dict")}) {
        for (size_t k = s.find(tag); k != std::string_view::npos; k = s.find(tag, k + 1)) {
            size_t after = k + tag.size();
            if (!startsWith(s, after, "/>")) openings.push_back(k);
        }
    }
    // The arrays were found before the dictionaries; the merge below needs both in text order.
    std::sort(openings.begin(), openings.end());
    size_t depth = 0, c = 0;
    for (size_t open : openings) {
        // Applies the closings that lie before this opening. For "<array><dict></dict><dict>" the
        // depth goes 1, 2, back to 1 and to 2, so a limit of 2 lets it through.
        for (; c < closings.size() && closings[c] < open; ++c) {
            // A stray closing tag at depth 0 is dropped and gives no credit to later openings.
            if (depth > 0) --depth;
        }
        if (++depth > maxDepth) return false;
    }
    return true;
}

bool isXmlSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The text of an integer element in the one form libplist reads as written:
// a decimal integer (blanks around it, one optional sign, digits) within 64
// bits, without a "+" or leading zeros; nullopt for anything else. libplist
// itself reads the text with strtoull in base 0 ("010" as 8, "0x10" as 16),
// stops at the first stray character ("1e3" as 1), takes a second sign and
// clamps on overflow.
std::optional<std::string> canonicalXmlInteger(std::string_view t) {
    size_t i = 0, end = t.size();
    while (i < end && isXmlSpace(t[i])) ++i;
    while (end > i && isXmlSpace(t[end - 1])) --end;
    bool negative = false;
    if (i < end && (t[i] == '-' || t[i] == '+')) negative = t[i++] == '-';
    // Blank text and a lone sign have no digits.
    if (i == end) return std::nullopt;
    uint64_t magnitude = 0;
    for (size_t k = i; k < end; ++k) {
        if (t[k] < '0' || t[k] > '9') return std::nullopt;
        const uint64_t digit = static_cast<uint64_t>(t[k] - '0');
        // True exactly when the next step would pass 2^64 - 1. After 1844674407370955161 a digit 5
        // still fits, and a 6 is refused.
        if (magnitude > (std::numeric_limits<uint64_t>::max() - digit) / 10) return std::nullopt;
        magnitude = magnitude * 10 + digit;
    }
    // A negative number may reach 2^63 in size, which is INT64_MIN; a positive one may use all 64
    // bits.
    if (negative && magnitude > uint64_t{1} << 63) return std::nullopt;
    // "-0" becomes "0" and "+007" becomes "7".
    return (negative && magnitude != 0 ? "-" : "") + std::to_string(magnitude);
}

// Where an integer element's text lies and what replaces it.
struct IntegerRewrite {
    size_t start, end;
    std::string text;
};

// libplist silently drops a dictionary's last key when no value follows it,
// and misreads integers (above): refuse such text before handing it over,
// and collect the integers whose text libplist reads otherwise than written.
// libplist itself refuses the other broken pairings (a value where a key
// belongs), so an odd number of elements in a dictionary is enough to look
// for.
bool xmlKeysAndIntegersSound(std::string_view s, std::vector<IntegerRewrite>& rewrites) {
    struct Open {
        // The name is a view into s. contentStart is the position just after the opening tag, and
        // children counts direct child elements only.
        std::string_view name;
        size_t children = 0;
        size_t contentStart = 0;
    };
    std::vector<Open> open;
    // Collects the integer's text piece by piece, since comments and CDATA sections may split it.
    // One string is enough because an integer may hold no other element.
    std::string integerText;
    auto inInteger = [&] { return !open.empty() && open.back().name == "integer"; };
    size_t i = 0;
    while (i < s.size()) {
        if (s[i] != '<') {
            size_t e = std::min(s.find('<', i), s.size());
            if (inInteger()) integerText.append(s.substr(i, e - i));
            i = e;
            continue;
        }
        if (startsWith(s, i, "<!--")) {
            size_t e = s.find("-->", i + 4);
            i = e == std::string_view::npos ? s.size() : e + 3;
            continue;
        }
        if (startsWith(s, i, "<![CDATA[")) {
            // An unterminated section runs to the end of the text.
            size_t e = std::min(s.find("]]>", i + 9), s.size());
            if (inInteger()) integerText.append(s.substr(i + 9, e - (i + 9)));
            i = e == s.size() ? e : e + 3;
            continue;
        }
        // Passes over the XML declaration and the document type, which are not elements. Comments
        // and CDATA also begin with "<!", so they have to be tested first.
        if (startsWith(s, i, "<?") || startsWith(s, i, "<!")) {
            size_t e = s.find('>', i);
            i = e == std::string_view::npos ? s.size() : e + 1;
            continue;
        }
        const size_t tagStart = i;
        const XmlTag tag = readXmlTag(s, i);
        const bool closing = tag.closing;
        const std::string_view name = tag.name;
        const size_t j = tag.end;
        bool empty = !closing && j < s.size() && s[j - 1] == '/';
        i = j < s.size() ? j + 1 : s.size();
        if (closing) {
            if (open.empty()) continue;
            Open done = open.back();
            open.pop_back();
            // Keys and values both count as children: a dictionary with two keys and one value has
            // three and is refused.
            if (done.name == "dict" && done.children % 2 != 0) return false;
            if (done.name == "integer") {
                std::optional<std::string> canonical = canonicalXmlInteger(integerText);
                if (!canonical) return false;
                // Compares the raw source, not the collected text, so a comment or CDATA mark
                // inside the element also leads to a rewrite. " 10 " and "010" both become "10".
                if (s.substr(done.contentStart, tagStart - done.contentStart) != *canonical) rewrites.push_back({done.contentStart, tagStart, *canonical});
            }
            continue;
        }
        // An integer holds text only, and an empty one no digits.
        if (inInteger() || (empty && name == "integer")) return false;
        // The element counts for its parent before it is opened itself. Self-closed ones such as
        // "<true/>" count too but are not pushed, as no closing tag will follow.
        if (!open.empty()) ++open.back().children;
        if (!empty) {
            open.push_back({name, 0, i});
            if (name == "integer") integerText.clear();
        }
    }
    return true;
}

Value fromXml(const uint8_t* bytes, size_t size, const PropertyListLimits& limits) {
    // libplist takes the size as a 32-bit number; a longer text would be cut short by the cast.
    if (size > std::numeric_limits<uint32_t>::max()) return {};
    std::string_view text(reinterpret_cast<const char*>(bytes), size);
    std::vector<IntegerRewrite> rewrites;
    if (!xmlDepthWithin(text, limits.maxDepth) || !xmlKeysAndIntegersSound(text, rewrites)) return {};
    std::string rewritten;
    if (!rewrites.empty()) {
        rewritten.reserve(text.size());
        // The rewrites are in text order and do not overlap, so one pass copies the text between
        // them and puts each new integer in its place.
        size_t from = 0;
        for (const IntegerRewrite& r : rewrites) {
            rewritten.append(text.substr(from, r.start - from)).append(r.text);
            from = r.end;
        }
        rewritten.append(text.substr(from));
        if (rewritten.size() > std::numeric_limits<uint32_t>::max()) return {};
        // text now points into rewritten, which is why that string is declared outside this block:
        // it must live until libplist has parsed it.
        text = rewritten;
        size = rewritten.size();
    }
    plist_t raw = nullptr;
    plist_from_xml(text.data(), static_cast<uint32_t>(size), &raw);
    // Owns the tree from here on, so the early returns below free it.
    PlistPtr root(raw);
    if (!root) return {};
    char* bin = nullptr;
    uint32_t binSize = 0;
    plist_to_bin(root.get(), &bin, &binSize);
    if (!bin) return {};
    // The last argument turns the one-entry UID dictionaries back into Uid objects. The caller's
    // limits on depth and object count apply here as for binary data.
    Value v = BinaryReader(reinterpret_cast<const uint8_t*>(bin), binSize, limits, true).read();
    std::free(bin);
    return v;
}

// UIDs in the XML form are one-entry dictionaries; spelling them out here keeps
// 64-bit values, which libplist refuses.
bool spellOutUids(const Value& v, size_t depth, Value& out) {
    // Leaves count as well: a scalar inside 512 nested containers has depth 512 and passes, while
    // a 513th container is refused by the writer.
    if (depth > 512) return false;
    // The replacement is an ordinary dictionary, so BinaryWriter can give values above INT64_MAX
    // the 16-byte integer form. BinaryReader undoes the spelling when the XML is read.
    if (const Uid* u = asUid(v)) {
        out = Value(Dictionary{{"CF$UID", Value(u->value())}});
        if (u->value() <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
            out = Value(Dictionary{{"CF$UID", Value(static_cast<int64_t>(u->value()))}});
        }
        return true;
    }
    if (v.isArray()) {
        Array items;
        items.reserve(v.array().size());
        for (const Value& item : v.array()) {
            // The slot is made first and then filled in place by the recursive call.
            items.emplace_back();
            if (!spellOutUids(item, depth + 1, items.back())) return false;
        }
        out = Value(std::move(items));
        return true;
    }
    if (v.isDictionary()) {
        Dictionary d;
        for (const auto& [k, item] : v.dictionary()) {
            Value converted;
            if (!spellOutUids(item, depth + 1, converted)) return false;
            d.set(k, std::move(converted));
        }
        out = Value(std::move(d));
        return true;
    }
    // Other kinds are copied unchanged, also those without a plist form; the writer refuses them
    // afterwards.
    out = v;
    return true;
}

std::optional<Data> toXml(const Value& plist) {
    Value spelled;
    if (!spellOutUids(plist, 0, spelled)) return std::nullopt;
    std::optional<Data> bin = BinaryWriter().write(spelled);
    // The same 32-bit size limit holds for the binary form passed to libplist.
    if (!bin || bin->size() > std::numeric_limits<uint32_t>::max()) return std::nullopt;
    plist_t raw = nullptr;
    plist_from_bin(reinterpret_cast<const char*>(bin->data()), static_cast<uint32_t>(bin->size()), &raw);
    PlistPtr root(raw);
    if (!root) return std::nullopt;
    char* xml = nullptr;
    uint32_t xmlSize = 0;
    plist_to_xml(root.get(), &xml, &xmlSize);
    if (!xml) return std::nullopt;
    // Copied out before libplist's buffer is freed.
    Data out(xml, xml + xmlSize);
    std::free(xml);
    return out;
}

}  // namespace

// The format is reported before parsing, so it is set even when the content is then refused. Null
// or empty input leaves it untouched.
Value propertyListFromData(const uint8_t* bytes, size_t size, PropertyListFormat* format, const PropertyListLimits& limits) {
    if (!bytes || size == 0) return {};
    if (size >= kMagicSize && std::memcmp(bytes, kBinaryMagic, kMagicSize) == 0) {
        if (format) *format = PropertyListFormat::Binary;
        return BinaryReader(bytes, size, limits, false).read();
    }
    if (format) *format = PropertyListFormat::XML;
    return fromXml(bytes, size, limits);
}

Value propertyListFromData(const Data& data, PropertyListFormat* format, const PropertyListLimits& limits) {
    return propertyListFromData(data.data(), data.size(), format, limits);
}

namespace {

bool textFitsXml(std::string_view text) {
    // Checked first because in valid UTF-8 the byte 0xEF only ever begins a three-byte character,
    // so the test below cannot match across two characters.
    if (!isValidUtf8(text)) return false;
    for (size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        // Tab, line feed and carriage return are the only characters below U+0020 that XML 1.0
        // allows.
        if (c < 0x20 && c != '\t' && c != '\n' && c != '\r') return false;
        // U+FFFE and U+FFFF are EF BF BE and EF BF BF.
        if (c == 0xEF && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0xBF &&
            (static_cast<unsigned char>(text[i + 2]) & 0xFE) == 0xBE)
            return false;
    }
    return true;
}

bool textsFitXml(const Value& v, size_t depth, size_t maxDepth) {
    if (v.isString()) return textFitsXml(v.string());
    if (v.isArray() || v.isDictionary()) {
        // Containers nested too deeply count as unfit, which also bounds this recursion.
        if (depth >= maxDepth) return false;
        if (v.isArray()) {
            for (const Value& item : v.array())
                if (!textsFitXml(item, depth + 1, maxDepth)) return false;
            return true;
        }
        for (const auto& [key, item] : v.dictionary())
            if (!textFitsXml(key) || !textsFitXml(item, depth + 1, maxDepth)) return false;
    }
    // Reached by a dictionary whose texts all passed and by scalars other than strings, which hold
    // no text to check.
    return true;
}

}  // namespace

bool propertyListTextsFitXml(const Value& plist, size_t maxDepth) { return textsFitXml(plist, 0, maxDepth); }

std::optional<Data> dataFromPropertyList(const Value& plist, PropertyListFormat format) {
    // Binary text carries its length and needs no escaping, so control characters are no obstacle
    // there.
    if (format == PropertyListFormat::Binary) return BinaryWriter().write(plist);
    // A text XML 1.0 cannot hold would make a file no reader takes back.
    if (!propertyListTextsFitXml(plist)) return std::nullopt;
    return toXml(plist);
}

Value propertyListFromFile(const std::string& path, PropertyListFormat* format, const PropertyListLimits& limits) {
    // The size limit applies before anything is parsed. If no bytes come back, format stays as the
    // caller left it.
    std::optional<Data> bytes = readFileBytes(path, kMaxPropertyListFileSize);
    if (!bytes) return {};
    return propertyListFromData(*bytes, format, limits);
}

bool writePropertyListToFile(const Value& plist, const std::string& path, PropertyListFormat format) {
    // Encoding is complete before the path is touched, so a value with no plist form leaves an
    // existing file as it was.
    std::optional<Data> bytes = dataFromPropertyList(plist, format);
    return bytes && writeFileAtomically(path, *bytes);
}

}  // namespace platform

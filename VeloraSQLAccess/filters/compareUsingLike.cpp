#include "compareUsingLike.h"

#include <cstdint>
#include <cstring>

inline namespace VEMB_PRISMARA_ {

namespace {

// Value bits of a lead byte from 0xC0 on.
constexpr uint8_t kLeadBits[64] = {
    0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0a, 0x0b, 0x0c, 0x0d, 0x0e, 0x0f,
    0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18, 0x19, 0x1a, 0x1b, 0x1c, 0x1d, 0x1e, 0x1f,
    0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0a, 0x0b, 0x0c, 0x0d, 0x0e, 0x0f,
    0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x00, 0x01, 0x02, 0x03, 0x00, 0x01, 0x00, 0x00,
};

struct Cursor {
    const unsigned char* p;
    const unsigned char* end;
    bool atEnd() const { return p == end; }
};

// One character, as SQLite reads UTF-8; 0 at the end. A multi-byte value that
// is over-long, a surrogate or a non-character reads as U+FFFD.
uint32_t readChar(Cursor& c) {
    if (c.p == c.end) return 0;
    uint32_t v = *c.p++;
    if (v < 0xC0) return v;
    v = kLeadBits[v - 0xC0];
    while (c.p != c.end && (*c.p & 0xC0) == 0x80) v = (v << 6) + (*c.p++ & 0x3F);
    if (v < 0x80 || (v & 0xFFFFF800) == 0xD800 || (v & 0xFFFFFFFE) == 0xFFFE) v = 0xFFFD;
    return v;
}

inline uint32_t fold(uint32_t c) { return (c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c; }

Cursor cursorOf(std::string_view s) {
    const auto* b = reinterpret_cast<const unsigned char*>(s.data());
    const void* nul = s.empty() ? nullptr : std::memchr(b, 0, s.size());
    return {b, nul ? static_cast<const unsigned char*>(nul) : b + s.size()};
}

// Where the character after a "%" run stands next in the text. For an ASCII
// character (always a whole character of its own: no byte of a longer one is
// below 0x80) the text is searched with memchr for both of its cases, each
// search going on from where the last one stopped; other characters are
// tried at every place.
class LiteralSeeker {
public:
    void reset(uint32_t c) {
        m_active = c < 0x80;
        m_lower = static_cast<unsigned char>(fold(c));
        m_upper = static_cast<unsigned char>(m_lower >= 'a' && m_lower <= 'z' ? m_lower - ('a' - 'A') : m_lower);
        m_lowerKnown = m_upperKnown = false;
    }
    // The first place at or after `from` where the character may stand; end when none.
    const unsigned char* seek(const unsigned char* from, const unsigned char* end) {
        if (!m_active) return from;
        if (!m_lowerKnown || m_nextLower < from) {
            m_nextLower = find(from, end, m_lower);
            m_lowerKnown = true;
        }
        if (m_upper == m_lower) return m_nextLower;
        if (!m_upperKnown || m_nextUpper < from) {
            m_nextUpper = find(from, end, m_upper);
            m_upperKnown = true;
        }
        return m_nextLower < m_nextUpper ? m_nextLower : m_nextUpper;
    }
    bool active() const { return m_active; }

private:
    static const unsigned char* find(const unsigned char* from, const unsigned char* end, unsigned char c) {
        const void* hit = std::memchr(from, c, static_cast<size_t>(end - from));
        return hit ? static_cast<const unsigned char*>(hit) : end;
    }
    bool m_active = false;
    unsigned char m_lower = 0, m_upper = 0;
    bool m_lowerKnown = false, m_upperKnown = false;
    const unsigned char* m_nextLower = nullptr;
    const unsigned char* m_nextUpper = nullptr;
};

// Greedy matching with one way back: to the last "%" run, one text character
// further on. A "%" run matches any run of text, so an earlier run never needs
// to be revisited; the work is bounded by pattern length times text length,
// with no recursion.
bool match(Cursor pat, Cursor text, bool escapes) {
    const unsigned char* backPattern = nullptr;  // just after the last "%" run
    const unsigned char* backText = nullptr;     // where that run's match ends now
    LiteralSeeker seeker;
    for (;;) {
        bool patternEnds = pat.atEnd();
        uint32_t pc = 0;
        bool literal = false;
        Cursor next = pat;
        if (!patternEnds) {
            pc = readChar(next);
            if (escapes && pc == '\\') {
                // A lone backslash at the end is passed over.
                if (next.atEnd()) {
                    patternEnds = true;
                } else {
                    pc = readChar(next);
                    literal = true;
                }
            }
        }
        if (patternEnds) {
            if (text.atEnd()) return true;
        } else if (!literal && pc == '%') {
            // Further "%" and "_": each "_" takes one text character.
            Cursor run = next;
            for (;;) {
                Cursor probe = run;
                uint32_t rc = readChar(probe);
                if (rc == '%') {
                    run = probe;
                } else if (rc == '_') {
                    if (readChar(text) == 0) return false;
                    run = probe;
                } else {
                    break;
                }
            }
            if (run.atEnd()) return true;
            // After a "%" run, a backslash that ends the pattern never matches.
            if (escapes && *run.p == '\\' && run.p + 1 == run.end) return false;
            Cursor after = run;
            uint32_t c = readChar(after);
            if (escapes && c == '\\') c = readChar(after);
            seeker.reset(c);
            // Where the character does not stand, no later start can match either.
            backText = seeker.seek(text.p, text.end);
            if (seeker.active() && backText == text.end) return false;
            backPattern = run.p;
            text.p = backText;
            pat = run;
            continue;
        } else if (!literal && pc == '_') {
            if (readChar(text) == 0) return false;
            pat = next;
            continue;
        } else {
            Cursor t = text;
            uint32_t tc = readChar(t);
            if (tc == 0) return false;  // no later start can supply more text
            if (fold(tc) == fold(pc)) {
                pat = next;
                text = t;
                continue;
            }
        }
        // Mismatch: let the last "%" run take one more character.
        if (!backPattern) return false;
        Cursor again{backText, text.end};
        if (readChar(again) == 0) return false;
        backText = seeker.seek(again.p, text.end);
        if (seeker.active() && backText == text.end) return false;
        text.p = backText;
        pat.p = backPattern;
    }
}

}  // namespace

bool likeMatches(std::string_view pattern, std::string_view text, bool backslashEscapes) {
    return match(cursorOf(pattern), cursorOf(text), backslashEscapes);
}

}  // namespace VEMB_PRISMARA_

extern "C" int compareUsingLike(const char* pattern, const char* text) {
    if (!pattern || !text) return 0;
    return VEMB_PRISMARA_::likeMatches(pattern, text, true) ? 1 : 0;
}

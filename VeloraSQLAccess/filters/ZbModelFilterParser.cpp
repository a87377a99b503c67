/*
 * Turns clause text into a tree of filters and field tests in two passes. The constructor first
 * cuts the whole text into tokens; recursive descent then walks them with a single cursor.
 * parseFilterOrPredicate collects the terms of one level, and parsePredicate reads one term,
 * calling back for a parenthesised level. Both share the cursor and the running argument number
 * and never rewind them, so a parser object serves for one parse. A null result means that no
 * filter was built.
 */
#include "ZbModelFilterParser.h"

#include <unicode/uchar.h>

#include <limits>

#include "Strings.h"
#include "ZbFieldTypes.h"

inline namespace VEMB_PRISMARA_ {

using platform::Value;

namespace {

// One code point of UTF-8 at p; a malformed sequence reads as one byte of U+FFFD.
char32_t decodeAt(std::string_view s, size_t p, size_t& length) {
    // The lead byte tells the length: C3 starts two bytes, E2 three, F0 four. A stray continuation
    // byte gives 0. The size test comes before any further byte is read, so a sequence cut off by
    // the end of the text is not read past it.
    auto b = static_cast<unsigned char>(s[p]);
    size_t n = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 0;
    if (n == 0 || p + n > s.size()) {
        length = 1;
        return 0xFFFD;
    }
    // The shift leaves the payload bits of the lead byte, 0x1F for two bytes. C3 A9 gives 3, then
    // (3 << 6) | 0x29 = 0xE9.
    char32_t c = n == 1 ? b : b & (0xFF >> (n + 1));
    for (size_t i = 1; i < n; ++i) {
        auto cb = static_cast<unsigned char>(s[p + i]);
        if ((cb & 0xC0) != 0x80) {
            length = 1;
            return 0xFFFD;
        }
        c = (c << 6) | (cb & 0x3F);
    }
    length = n;
    return c;
}

// Reads the clause item by item, skipping white space and line ends before
// each; a read that fails leaves the position where it was.
class Scanner {
public:
    explicit Scanner(std::string_view s) : m_s(s) {}
    size_t position() const { return m_pos; }
    bool atEnd() const { return skipped() == m_s.size(); }

    // Letters and combining marks of any script.
    bool scanLetters(std::string& out) {
        size_t p = skipped(), q = p;
        while (q < m_s.size()) {
            size_t len = 0;
            char32_t c = decodeAt(m_s, q, len);
            // U+FFFD is no letter, so a malformed byte ends the run, as do digits and underscores.
            if (!(U_GET_GC_MASK(static_cast<UChar32>(c)) & (U_GC_L_MASK | U_GC_M_MASK))) break;
            q += len;
        }
        if (q == p) return false;
        out.assign(m_s.substr(p, q - p));
        m_pos = q;
        return true;
    }

    // An optional sign and decimal digits; out-of-range values are clamped.
    bool scanInteger(int64_t& out) {
        size_t p = skipped(), q = p;
        bool negative = false;
        if (q < m_s.size() && (m_s[q] == '+' || m_s[q] == '-')) negative = m_s[q++] == '-';
        size_t digits = q;
        uint64_t magnitude = 0;
        bool overflow = false;
        // The negative range reaches one further, so 9223372036854775808 is kept after a minus
        // sign and clamped without one.
        const uint64_t cap = negative ? uint64_t(std::numeric_limits<int64_t>::max()) + 1 : uint64_t(std::numeric_limits<int64_t>::max());
        while (q < m_s.size() && m_s[q] >= '0' && m_s[q] <= '9') {
            uint64_t d = static_cast<uint64_t>(m_s[q] - '0');
            // Tests whether magnitude * 10 + d would pass the cap without computing it, since the
            // product could wrap. With the positive cap and 922337203685477580 read so far, a 7
            // still fits and an 8 does not. Digits after an overflow are still consumed, so they
            // do not become a second number.
            if (magnitude > (cap - d) / 10) overflow = true;
            if (!overflow) magnitude = magnitude * 10 + d;
            ++q;
        }
        if (q == digits) return false;
        if (overflow) magnitude = cap;
        // Negating in unsigned arithmetic avoids signed overflow: a magnitude of 2^63 gives the
        // lowest int64_t.
        out = negative ? static_cast<int64_t>(0 - magnitude) : static_cast<int64_t>(magnitude);
        m_pos = q;
        return true;
    }

    bool scanString(std::string_view literal) {
        size_t p = skipped();
        if (m_s.substr(p).substr(0, literal.size()) != literal) return false;
        m_pos = p + literal.size();
        return true;
    }

    // Everything up to the stop character or the end; fails when that is nothing.
    bool scanUpTo(char stop, std::string& out) {
        size_t p = skipped();
        size_t q = m_s.find(stop, p);
        // Without a stop character the rest of the text is taken; the caller notices the missing
        // close when its next scanString fails.
        if (q == std::string_view::npos) q = m_s.size();
        if (q == p) return false;
        out.assign(m_s.substr(p, q - p));
        m_pos = q;
        return true;
    }

private:
    // Computes the position after the blanks and leaves m_pos alone, which is why a failed read
    // has nothing to undo.
    size_t skipped() const {
        size_t p = m_pos;
        while (p < m_s.size()) {
            size_t len = 0;
            if (!platform::isWhitespaceOrNewline(decodeAt(m_s, p, len))) break;
            p += len;
        }
        return p;
    }

    std::string_view m_s;
    size_t m_pos = 0;
};

// The first match wins, so a longer operator has to stand before its own prefix: with "<" ahead of
// "<=", the text "<=" would become two tokens. "(#?)" precedes "(" for the same reason and is
// recognised only without blanks inside.
constexpr std::string_view kOperators[] = {"<>", "<=", ">=", "=", "<", ">", "!=", "(#?)", "?", ",", "(", ")"};

}  // namespace

ZbModelFilterParser::ZbModelFilterParser(std::optional<std::string> sql, std::shared_ptr<ZbEntity> entity)
    : _sql(std::move(sql)), _entity(std::move(entity)) {
    // The tokens are not changed after this, so the pointers handed out by the cursor methods stay
    // valid while the parser lives.
    if (_sql) _tokens = sqlTokensForString(*_sql);
}

// Each pass of the loop tries the kinds of token in a fixed order and may add several: "age = 5"
// gives the name and the operator in the first pass and the number in the second.
std::optional<std::vector<ZbFilterToken>> ZbModelFilterParser::sqlTokensForString(std::string_view sql) {
    Scanner scanner(sql);
    std::vector<ZbFilterToken> tokens;
    bool failed = false;
    size_t previous = 0;
    while (!scanner.atEnd()) {
        std::string text;
        int64_t number = 0;
        if (scanner.scanLetters(text)) tokens.push_back({ZbFilterToken::kName, text, 0});
        if (scanner.scanInteger(number)) tokens.push_back({ZbFilterToken::kNumber, std::string(), number});
        if (scanner.scanString("'") && scanner.scanUpTo('\'', text)) {
            if (scanner.scanString("'")) {
                tokens.push_back({ZbFilterToken::kQuoted, "'" + text + "'", 0});
            } else {
                failed = true;
            }
        }
        if (scanner.scanString("\"") && scanner.scanUpTo('"', text)) {
            if (scanner.scanString("\"")) {
                tokens.push_back({ZbFilterToken::kDoubleQuoted, text, 0});
            } else {
                failed = true;
            }
        }
        for (std::string_view op : kOperators) {
            if (scanner.scanString(op)) {
                tokens.push_back({ZbFilterToken::kOperator, std::string(op), 0});
                break;
            }
        }
        // A character that starts no token.
        if (scanner.position() == previous) return std::nullopt;
        previous = scanner.position();
    }
    if (failed) return std::nullopt;
    return tokens;
}

// ---- Cursor ----

const ZbFilterToken* ZbModelFilterParser::peekToken() const {
    if (!_tokens || _nextTokenIndex < 0 || static_cast<size_t>(_nextTokenIndex) >= _tokens->size()) return nullptr;
    return &(*_tokens)[static_cast<size_t>(_nextTokenIndex)];
}

const ZbFilterToken* ZbModelFilterParser::nextToken() {
    ++_nextTokenIndex;
    return peekToken();
}

const ZbFilterToken* ZbModelFilterParser::getToken() {
    const ZbFilterToken* t = peekToken();
    ++_nextTokenIndex;
    return t;
}

bool ZbModelFilterParser::atEof() const { return !_tokens || _nextTokenIndex < 0 || static_cast<size_t>(_nextTokenIndex) >= _tokens->size(); }

Value ZbModelFilterParser::tokenValue(const ZbFilterToken* token) {
    // Numbers and quoted texts give a null value, so a quoted '=' cannot pass for an operator.
    if (!token || (token->kind != ZbFilterToken::kName && token->kind != ZbFilterToken::kOperator)) return Value();
    return Value(token->text);
}

// ---- Grammar ----

ZbModelFilterPtr ZbModelFilterParser::parseModelFilter() {
    if (!_tokens) return nullptr;
    ZbModelFilterTermPtr r = parseFilterOrPredicate();
    if (!r) return nullptr;
    // isFilter stands in for a run-time type check: the base class answers false and ZbModelFilter
    // overrides it with true.
    if (r->isFilter()) return std::static_pointer_cast<ZbModelFilter>(r);
    if (!atEof()) return nullptr;
    auto filter = ZbModelFilter::initWithEntityConjunction(_entity, kZbFilterAnd);
    filter->addPredicate(r);
    return filter;
}

ZbModelFilterTermPtr ZbModelFilterParser::parseFilterOrPredicate() {
    ZbModelFilterPtr level;
    ZbModelFilterTermPtr term;
    for (;;) {
        // Without a level at most one term has been read: it is returned bare, and an empty clause
        // gives null.
        if (atEof()) return level ? level : term;
        term = parsePredicate();
        const ZbFilterToken* t = peekToken();
        if (!term) {
            // The closing parenthesis stays the current token; parsePredicate, which opened the
            // level, checks it and steps over it.
            if (t && t->isOperator(")")) return level;
            return nullptr;
        }
        if (t && (t->isName("and") || t->isName("or"))) {
            int32_t conjunction = t->isName("or") ? kZbFilterOr : kZbFilterAnd;
            nextToken();
            // The first conjunction fixes the one for the level. "a = 1 and b = 2 or c = 3" is
            // refused at "or", while "a = 1 and (b = 2 or c = 3)" is accepted, because the
            // parentheses get a level of their own.
            if (!level) {
                level = ZbModelFilter::initWithEntityConjunction(_entity, conjunction);
            } else if (level->conjunction() != conjunction) {
                return nullptr;  // "and" and "or" at one level
            }
            level->addPredicate(term);
        } else if (t && t->isOperator(")") && !level) {
            // A lone term in parentheses becomes a filter too; the next turn meets the parenthesis
            // and returns it.
            level = ZbModelFilter::initWithEntityConjunction(_entity, kZbFilterAnd);
            level->addPredicate(term);
        } else if (level) {
            level->addPredicate(term);
        } else if (t) {
            // A second term without a conjunction, with no level filter to
            // join it to: outside the grammar.
            return nullptr;
        }
    }
}

// On success the cursor stands on the token after the term, where parseFilterOrPredicate looks for
// a conjunction. On failure it stays where reading stopped.
ZbModelFilterTermPtr ZbModelFilterParser::parsePredicate() {
    const ZbFilterToken* token = peekToken();
    if (!token || !token->isString()) return nullptr;
    if (token->isOperator("(")) {
        nextToken();
        ZbModelFilterTermPtr sub = parseFilterOrPredicate();
        if (!sub) return nullptr;
        const ZbFilterToken* close = peekToken();
        // A level cut off by the end of the text, as in "(a = 1", comes back as a term and fails
        // here.
        if (!close || !close->isOperator(")")) return nullptr;
        nextToken();
        return sub;
    }
    if (token->kind != ZbFilterToken::kName && token->kind != ZbFilterToken::kDoubleQuoted) return nullptr;
    ZbFieldDefPtr def = _entity ? _entity->fieldDefForField(token->text) : nullptr;
    if (!def || (def->fieldOptions() & kDerivedField) || def->fieldType() == kDecimal) return nullptr;

    const ZbFilterToken* op = nextToken();
    bool negated = false;
    if (op && op->isName("not")) {
        op = nextToken();
        negated = true;
    }
    int32_t type = ZbModelPredicate::predicateTypeForString(tokenValue(op));
    if (negated && type == kZbPredicateLike) type = kZbPredicateNotLike;

    // Operators such as "<" are valid tokens but have no predicate type, so they skip this branch
    // and reach the null at the bottom. So does a negated "=": "a not = 1" fails.
    if ((type != kZbPredicateUnset && !negated) || type == kZbPredicateNotLike) {
        const ZbFilterToken* value = nextToken();
        if (!value) return nullptr;
        ZbModelPredicatePtr p;
        if (value->kind == ZbFilterToken::kNumber) {
            p = ZbModelPredicate::initWithFieldDefPredicateTypeBindValue(def, type, Value(value->number));
        } else if (value->isOperator("?")) {
            // Marks are numbered from 0 in reading order, list marks in the same series: "a = ?
            // and b in (#?)" gives a argument 0 and b argument 1.
            p = ZbModelPredicate::initWithFieldDefPredicateTypeArgIndex(def, type, static_cast<int64_t>(_nextArgIndex++));
        } else if (value->kind == ZbFilterToken::kQuoted && value->text.size() >= 2) {
            // Cuts off the quotes that the token keeps: 'abc' has five characters, and the three
            // from position 1 are bound.
            p = ZbModelPredicate::initWithFieldDefPredicateTypeBindValue(def, type, Value(value->text.substr(1, value->text.size() - 2)));
        } else {
            return nullptr;
        }
        nextToken();
        if (type == kZbPredicateLike || type == kZbPredicateNotLike) {
            const ZbFilterToken* escape = peekToken();
            bool escapes = escape && escape->isName("escape");
            if (escapes) {
                // The in-memory test knows the backslash only.
                const ZbFilterToken* character = nextToken();
                if (!character || character->kind != ZbFilterToken::kQuoted || character->text != "'\\'") return nullptr;
                nextToken();
            }
            // The flag is handed to likeMatches and also decides whether sql() writes the escape
            // part again.
            p->setEscapesWithBackslash(escapes);
        }
        return p;
    }
    if (op && op->isName("is")) {
        const ZbFilterToken* word = nextToken();
        if (!word || !word->isString()) return nullptr;
        if (word->isName("not")) {
            word = nextToken();
            negated = true;
        }
        if (!word || !word->isName("null")) return nullptr;
        nextToken();
        return ZbModelPredicate::initWithFieldDefPredicateType(def, negated ? kZbPredicateIsNotNull : kZbPredicateIsNull);
    }
    if (op && op->isName("in")) {
        int32_t inType = negated ? kZbPredicateNotIn : kZbPredicateIn;
        const ZbFilterToken* list = nextToken();
        if (!list || !list->isString()) return nullptr;
        if (list->isOperator("(#?)")) {
            auto p = ZbModelPredicate::initWithFieldDefPredicateTypeArgIndex(def, inType, static_cast<int64_t>(_nextArgIndex++));
            // The factory has set kZbBindArgument; the collection type makes sql() write "(#?)"
            // instead of "(?)".
            p->setBindType(kZbBindCollection);
            nextToken();
            return p;
        }
        if (list->isOperator("(")) {
            std::optional<platform::ValueSet> literals = parseSetOfLiterals();
            if (!literals) return nullptr;
            return ZbModelPredicate::initWithFieldDefPredicateTypeBindValue(def, inType, Value(std::move(*literals)));
        }
        return nullptr;
    }
    return nullptr;
}

std::optional<platform::ValueSet> ZbModelFilterParser::parseSetOfLiterals() {
    const ZbFilterToken* t = peekToken();
    if (!t || !t->isOperator("(")) return std::nullopt;
    platform::ValueSet set;
    nextToken();
    for (;;) {
        t = peekToken();
        if (!t) return set;  // cut off by the end: what was read
        if (t->kind == ZbFilterToken::kNumber) {
            set.insert(Value(t->number));
        } else if (t->isOperator(")")) {
            // The closing parenthesis is consumed here, so the caller does not move on after a
            // literal list.
            nextToken();
            return set;
        } else if (t->kind == ZbFilterToken::kQuoted) {
            set.insert(Value(t->text.substr(1, t->text.size() - 2)));
        } else {
            // A mark is no literal, so "in (?)" is refused; a list argument has to be written
            // "(#?)".
            return std::nullopt;
        }
        const ZbFilterToken* separator = nextToken();
        if (separator && separator->isOperator(",")) nextToken();
    }
}

}  // namespace VEMB_PRISMARA_

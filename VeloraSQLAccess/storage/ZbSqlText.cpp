/*
 * Wraps an SQL identifier in double quotes, doubling those inside it: a"b becomes "a""b".
 */
#include "ZbSqlText.h"

inline namespace VEMB_PRISMARA_ {

std::string zbQuoteIdentifier(std::string_view name) {
    std::string out;
    out.reserve(name.size() + 2);
    out += '"';
    for (char c : name) {
        if (c == '"') out += '"';
        out += c;
    }
    out += '"';
    return out;
}

}  // inline namespace VEMB_PRISMARA_

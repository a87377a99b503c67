/*
 * Creates the shared keyword lock on first use and never destroys it.
 */
#include "QNKeywordMgr.h"

inline namespace RM31_ {

QNKeywordMgr& QNKeywordMgr::sharedKeywordMgr() {
    static QNKeywordMgr* shared = new QNKeywordMgr();
    return *shared;
}

}  // namespace RM31_

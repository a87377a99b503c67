/*
 * Keeps one process-wide assertion handler and passes failed checks to it in debug builds. The
 * handler and its mutex are function-local statics, created on first use, so they also work during
 * static initialisation.
 */
#include "ZbAssert.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>

inline namespace VEMB_PRISMARA_ {

namespace {

std::mutex& handlerLock() {
    static std::mutex m;
    return m;
}

ZbAssertionHandler& installed() {
    static ZbAssertionHandler h;
    return h;
}

}  // namespace

ZbAssertionHandler zbSetAssertionHandler(ZbAssertionHandler handler) {
    std::lock_guard<std::mutex> guard(handlerLock());
    ZbAssertionHandler previous = std::move(installed());
    installed() = std::move(handler);
    return previous;
}

void zbAssertionFailed(const std::string& what) {
#ifndef NDEBUG
    ZbAssertionHandler handler;
    {
        std::lock_guard<std::mutex> guard(handlerLock());
        // Copied so that it runs with the lock released; a handler may therefore call
        // zbSetAssertionHandler itself.
        handler = installed();
    }
    if (handler) {
        handler(what);
        return;
    }
    std::fprintf(stderr, "assertion failed: %s\n", what.c_str());
    std::abort();
#else
    (void)what;
#endif
}

}  // inline namespace VEMB_PRISMARA_

#pragma once
// Contract checks on what callers hand in. The caller logs the fault first;
// in a debug build the failure then goes through the assertion handler, which
// stops the program unless one of its own is installed (tests install one).
// Release builds only log.

#include <functional>
#include <string>

inline namespace VEMB_PRISMARA_ {

using ZbAssertionHandler = std::function<void(const std::string& what)>;

// nullptr brings back the default (abort). Answers the previous handler.
ZbAssertionHandler zbSetAssertionHandler(ZbAssertionHandler handler);

// Debug builds: the handler, or abort; release builds: nothing.
void zbAssertionFailed(const std::string& what);

#ifdef NDEBUG
inline constexpr bool kZbAssertionsEnabled = false;
#else
inline constexpr bool kZbAssertionsEnabled = true;
#endif

// Installs a handler for its lifetime.
class ZbScopedAssertionHandler {
public:
    explicit ZbScopedAssertionHandler(ZbAssertionHandler handler) : m_previous(zbSetAssertionHandler(std::move(handler))) {}
    ~ZbScopedAssertionHandler() { zbSetAssertionHandler(std::move(m_previous)); }
    ZbScopedAssertionHandler(const ZbScopedAssertionHandler&) = delete;
    ZbScopedAssertionHandler& operator=(const ZbScopedAssertionHandler&) = delete;

private:
    ZbAssertionHandler m_previous;
};

}  // inline namespace VEMB_PRISMARA_

#pragma once
// The platform's exception class: a name and a reason. Collections raise it for
// bad indexes, ranges and arguments; what() answers the name.

#include <exception>
#include <string>
#include <utility>

namespace platform {

inline constexpr const char* kRangeException = "NSRangeException";
inline constexpr const char* kInvalidArgumentException = "NSInvalidArgumentException";
inline constexpr const char* kUnknownKeyException = "NSUnknownKeyException";

class Exception : public std::exception {
public:
    Exception(std::string name, std::string reason) : m_name(std::move(name)), m_reason(std::move(reason)) {}
    const char* what() const noexcept override { return m_name.c_str(); }
    const std::string& name() const { return m_name; }
    const std::string& reason() const { return m_reason; }

private:
    std::string m_name;
    std::string m_reason;
};

}  // namespace platform

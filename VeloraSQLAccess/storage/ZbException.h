#pragma once
// The exception a connection raises when its throw-on-error setting is on.
// what() answers the name ("SQLITE_ERROR", "ZbKDatabaseManager", ...).

#include <exception>
#include <string>

inline namespace VEMB_PRISMARA_ {

class ZbException : public std::exception {
public:
    ZbException(std::string name, std::string reason) : m_name(std::move(name)), m_reason(std::move(reason)) {}
    const char* what() const noexcept override { return m_name.c_str(); }
    const std::string& name() const { return m_name; }
    const std::string& reason() const { return m_reason; }

private:
    std::string m_name;
    std::string m_reason;
};

}  // inline namespace VEMB_PRISMARA_

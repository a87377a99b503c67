#pragma once
// User defaults. A domain is a property-list dictionary stored in
// "<config>/<domain name>.plist", where <config> is $XDG_CONFIG_HOME, or
// ~/.config when that is unset or not an absolute path. Lookups see the
// domain first, then the registered defaults (kept in memory only).
//
// Changes are written to the domain file at once (atomically); synchronize()
// re-reads the file so that changes made by other processes become visible.
// Domain names that are not plain file names are refused.

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "Value.h"

namespace platform {

class UserDefaults {
public:
    // The domain of this program: the name set by setStandardDomainName, or
    // the program's own name.
    static UserDefaults& standardUserDefaults();
    // Takes effect when standardUserDefaults is first used.
    static void setStandardDomainName(const std::string& name);

    explicit UserDefaults(std::string domainName);
    UserDefaults(const UserDefaults&) = delete;
    UserDefaults& operator=(const UserDefaults&) = delete;

    const std::string& domainName() const { return m_domainName; }

    // Adds to the registered defaults (later registrations replace keys).
    void registerDefaults(const Dictionary& defaults);

    // The null Value when neither the domain nor the defaults hold the key.
    Value objectForKey(std::string_view key) const;
    // A string, or a number's text; nothing for other kinds.
    std::optional<std::string> stringForKey(std::string_view key) const;
    // Numbers and strings ("YES", "true", "1") convert; anything else is false/0.
    bool boolForKey(std::string_view key) const;
    int64_t integerForKey(std::string_view key) const;
    double doubleForKey(std::string_view key) const;
    std::optional<Array> arrayForKey(std::string_view key) const;
    std::optional<Dictionary> dictionaryForKey(std::string_view key) const;

    // A null value removes the key. Answers false when the file could not be written.
    bool setObjectForKey(const Value& value, const std::string& key);
    bool setBoolForKey(bool value, const std::string& key) { return setObjectForKey(Value(value), key); }
    bool setIntegerForKey(int64_t value, const std::string& key) { return setObjectForKey(Value(value), key); }
    bool setDoubleForKey(double value, const std::string& key) { return setObjectForKey(Value(value), key); }
    bool removeObjectForKey(const std::string& key);

    // Re-reads the domain file; a missing or unreadable file reads as empty.
    bool synchronize();

    // Persistent domains by name: another program's preferences, read and
    // written as whole dictionaries. Nothing when the domain has no file.
    static std::optional<Dictionary> persistentDomainForName(const std::string& domainName);
    static bool setPersistentDomainForName(const Dictionary& domain, const std::string& domainName);
    static bool removePersistentDomainForName(const std::string& domainName);

    // The file of a domain ("" for a refused name), e.g. for watching it.
    static std::string pathForDomain(const std::string& domainName);
    static std::string configDirectory();

private:
    std::string m_domainName;
    mutable std::mutex m_mutex;
    Dictionary m_registered;
    Dictionary m_values;

    Value lookup(std::string_view key) const;
    bool writeLocked();
};

}  // namespace platform

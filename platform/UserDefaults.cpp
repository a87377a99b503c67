/*
 * Keeps one property-list dictionary per domain in memory and mirrors it to a file under the
 * configuration directory. Constructing an object loads the file; typed getters all go through
 * lookup, which tries the stored values and then the registered ones. Setters change the stored
 * values and rewrite the whole file while holding the object's mutex. The static persistent-domain
 * calls work on files directly and bypass any loaded object.
 */
#include "UserDefaults.h"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "Files.h"
#include "PropertyList.h"

namespace platform {

namespace {

std::mutex& standardNameMutex() {
    static std::mutex m;
    return m;
}

std::string& standardName() {
    static std::string name;
    return name;
}

// The name becomes a single path component, so separators, NUL and the dot entries are refused. At
// the limit of 200 bytes the file name is 206 bytes with ".plist".
bool isPlainFileName(const std::string& name) {
    if (name.empty() || name == "." || name == ".." || name.size() > 200) return false;
    for (char c : name) {
        if (c == '/' || c == '\0') return false;
    }
    return true;
}

Dictionary readDomain(const std::string& path) {
    if (path.empty()) return {};
    Value v = propertyListFromFile(path);
    return v.dictionary();
}

bool writeDomain(const std::string& domainName, const Dictionary& values) {
    std::string path = UserDefaults::pathForDomain(domainName);
    if (path.empty() || !createDirectories(UserDefaults::configDirectory())) return false;
    return writePropertyListToFile(Value(values), path, PropertyListFormat::XML);
}

}  // namespace

std::string UserDefaults::configDirectory() {
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    if (xdg && xdg[0] == '/') return xdg;
    const char* home = std::getenv("HOME");
    std::string h = home && home[0] == '/' ? home : "";
    if (h.empty()) {
        struct passwd pw, *res = nullptr;
        std::vector<char> buf(16384);
        // The passwd strings point into buf, so the home directory is copied into h before buf
        // goes out of scope.
        if (::getpwuid_r(::getuid(), &pw, buf.data(), buf.size(), &res) == 0 && res && res->pw_dir) h = res->pw_dir;
    }
    if (h.empty()) return "";
    return h + "/.config";
}

std::string UserDefaults::pathForDomain(const std::string& domainName) {
    if (!isPlainFileName(domainName)) return "";
    std::string dir = configDirectory();
    if (dir.empty()) return "";
    return dir + "/" + domainName + ".plist";
}

void UserDefaults::setStandardDomainName(const std::string& name) {
    std::lock_guard<std::mutex> lock(standardNameMutex());
    standardName() = name;
}

UserDefaults& UserDefaults::standardUserDefaults() {
    // Built once, on first use, and never deleted, so the reference stays valid while other
    // statics are destroyed at exit. A domain name set after this point has no effect on it.
    static UserDefaults* instance = [] {
        std::string name;
        {
            std::lock_guard<std::mutex> lock(standardNameMutex());
            name = standardName();
        }
        if (name.empty()) name = program_invocation_short_name;
        return new UserDefaults(name);
    }();
    return *instance;
}

UserDefaults::UserDefaults(std::string domainName) : m_domainName(std::move(domainName)) {
    m_values = readDomain(pathForDomain(m_domainName));
}

void UserDefaults::registerDefaults(const Dictionary& defaults) {
    std::lock_guard<std::mutex> lock(m_mutex);
    for (const auto& [k, v] : defaults) m_registered.set(k, v);
}

// Takes the lock itself, so callers must not hold it. The result is returned by value because the
// found pointers are only good while the lock is held.
Value UserDefaults::lookup(std::string_view key) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (const Value* v = m_values.find(key)) return *v;
    if (const Value* v = m_registered.find(key)) return *v;
    return {};
}

Value UserDefaults::objectForKey(std::string_view key) const { return lookup(key); }

std::optional<std::string> UserDefaults::stringForKey(std::string_view key) const {
    Value v = lookup(key);
    if (v.isString()) return v.string();
    if (v.isNumber()) return v.description();
    return std::nullopt;
}

bool UserDefaults::boolForKey(std::string_view key) const {
    Value v = lookup(key);
    // The kind is tested first, so an array, dictionary or missing key gives false without being
    // converted.
    return (v.isNumber() || v.isString()) && v.boolValue();
}

int64_t UserDefaults::integerForKey(std::string_view key) const {
    Value v = lookup(key);
    return (v.isNumber() || v.isString()) ? v.longLongValue() : 0;
}

double UserDefaults::doubleForKey(std::string_view key) const {
    Value v = lookup(key);
    return (v.isNumber() || v.isString()) ? v.doubleValue() : 0;
}

std::optional<Array> UserDefaults::arrayForKey(std::string_view key) const {
    Value v = lookup(key);
    if (!v.isArray()) return std::nullopt;
    return v.array();
}

std::optional<Dictionary> UserDefaults::dictionaryForKey(std::string_view key) const {
    Value v = lookup(key);
    if (!v.isDictionary()) return std::nullopt;
    return v.dictionary();
}

// The caller must hold m_mutex. Registered defaults are not part of what is written.
bool UserDefaults::writeLocked() { return writeDomain(m_domainName, m_values); }

bool UserDefaults::setObjectForKey(const Value& value, const std::string& key) {
    // This hand-over has to come before the lock below, since removeObjectForKey locks the same
    // non-recursive mutex.
    if (value.isNull()) return removeObjectForKey(key);
    // Only what a property list can hold is stored.
    if (!dataFromPropertyList(value, PropertyListFormat::Binary)) return false;
    std::lock_guard<std::mutex> lock(m_mutex);
    m_values.set(key, value);
    // A failed write answers false, but the new value stays in memory and later lookups see it.
    return writeLocked();
}

bool UserDefaults::removeObjectForKey(const std::string& key) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Removing an absent key succeeds without touching the file. A registered default for the key
    // shows through again after a removal.
    if (!m_values.erase(key)) return true;
    return writeLocked();
}

bool UserDefaults::synchronize() {
    Dictionary fresh = readDomain(pathForDomain(m_domainName));
    std::lock_guard<std::mutex> lock(m_mutex);
    // Replaces the stored values as a whole; registered defaults are kept.
    m_values = std::move(fresh);
    return true;
}

std::optional<Dictionary> UserDefaults::persistentDomainForName(const std::string& domainName) {
    std::string path = pathForDomain(domainName);
    if (path.empty()) return std::nullopt;
    Value v = propertyListFromFile(path);
    // Tells a missing or non-dictionary file apart from a domain that exists but is empty.
    if (!v.isDictionary()) return std::nullopt;
    return v.dictionary();
}

// A UserDefaults object already open on this domain sees the change only after synchronize.
bool UserDefaults::setPersistentDomainForName(const Dictionary& domain, const std::string& domainName) {
    return writeDomain(domainName, domain);
}

bool UserDefaults::removePersistentDomainForName(const std::string& domainName) {
    std::string path = pathForDomain(domainName);
    if (path.empty()) return false;
    // A file that is already gone counts as removed.
    return ::unlink(path.c_str()) == 0 || errno == ENOENT;
}

}  // namespace platform

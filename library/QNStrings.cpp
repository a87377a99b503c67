/*
 * Finds localized texts by picking a table file for the current locale at each lookup, reading it
 * on first use and keeping it for the life of the process. The public text methods all end in
 * localizedStringIfExists, which asks currentTable for the table. The directory and the loaded
 * tables share one mutex. Tables are kept by full path, so after a change of directory lookups go
 * to files under the new one.
 */
#include "QNStrings.h"

#include <filesystem>
#include <map>
#include <memory>
#include <mutex>

#include "DateTime.h"
#include "Format.h"
#include "PropertyList.h"

#ifndef RM_DEFAULT_RESOURCE_DIR
#define RM_DEFAULT_RESOURCE_DIR ""
#endif

inline namespace RM31_ {

namespace {

using Table = std::map<std::string, std::string, std::less<>>;

struct Resources {
    std::mutex mutex;
    std::string directory = RM_DEFAULT_RESOURCE_DIR;
    // Tables read so far, by file; a file that is missing or unreadable is an empty table.
    std::map<std::string, std::shared_ptr<const Table>> tables;
};

Resources& resources() {
    static Resources shared;
    return shared;
}

std::shared_ptr<const Table> readTable(const std::string& path) {
    auto table = std::make_shared<Table>();
    const platform::Value plist = platform::propertyListFromFile(path);
    if (plist.isDictionary()) {
        for (const auto& [key, value] : plist.dictionary()) {
            // A string table holds texts only.
            if (value.isString()) {
                table->emplace(key, value.string());
            }
        }
    }
    return table;
}

// The table for the environment's locale; an empty one when there is none.
std::shared_ptr<const Table> currentTable() {
    const std::string locale = platform::currentLocaleId();
    // Both fr_CA and fr-CA give fr; without a separator the whole locale is the language.
    std::string language = locale.substr(0, locale.find_first_of("_-@"));
    Resources& r = resources();
    std::lock_guard<std::mutex> lock(r.mutex);
    std::string path;
    // The first existing file wins as a whole: a key missing from the fr_CA table is not looked
    // for in fr or en.
    for (const std::string& candidate : {locale, language, std::string("en")}) {
        if (candidate.empty() || candidate.find('/') != std::string::npos || candidate.starts_with(".")) {
            continue;
        }
        std::string file = r.directory + "/" + candidate + ".lproj/Localizable.plist";
        // With the error code, a path that cannot be examined counts as no file instead of
        // throwing.
        std::error_code error;
        if (std::filesystem::is_regular_file(file, error)) {
            path = std::move(file);
            break;
        }
    }
    if (path.empty()) {
        static const auto empty = std::make_shared<const Table>();
        return empty;
    }
    auto found = r.tables.find(path);
    if (found == r.tables.end()) {
        // Read under the lock, so two threads do not load the same file twice; later edits to the
        // file are not seen.
        found = r.tables.emplace(path, readTable(path)).first;
    }
    return found->second;
}

}  // namespace

std::optional<std::string> QNStrings::localizedStringIfExists(std::string_view key) {
    // Holding the shared pointer keeps the table alive for the search, which runs after the lock
    // is released.
    const std::shared_ptr<const Table> table = currentTable();
    const auto found = table->find(key);
    if (found == table->end()) {
        return std::nullopt;
    }
    return found->second;
}

std::string QNStrings::localizedString(std::string_view key) {
    return localizedStringIfExists(key).value_or(std::string(key));
}

bool QNStrings::hasLocalizedString(std::string_view key) { return localizedStringIfExists(key).has_value(); }

std::string QNStrings::localizedStringWithFormatArguments(std::string_view key, const platform::Array& arguments) {
    return platform::stringWithFormat(localizedString(key), arguments);
}

void QNStrings::setResourceDirectory(std::string path) {
    Resources& r = resources();
    std::lock_guard<std::mutex> lock(r.mutex);
    r.directory = std::move(path);
}

std::string QNStrings::resourceDirectory() {
    Resources& r = resources();
    std::lock_guard<std::mutex> lock(r.mutex);
    return r.directory;
}

}  // namespace RM31_

/*
 * Turns the bytes of a stored query into a dictionary. The bytes are first parsed as a property
 * list; if that shows the marks of a keyed archive, its root object is decoded, otherwise the
 * parsed value itself must be the dictionary. Missing data returns nothing silently, while other
 * failures log one line first.
 */
#include "QNStoredQueryData.h"

#include "KeyedUnarchiver.h"
#include "PropertyList.h"
#include "SystemLog.h"
#include "ZbRidList.h"

inline namespace RM31_ {

namespace {

bool isKeyedArchive(const platform::Value& plist) {
    return plist.isDictionary() && plist.dictionary().contains("$archiver") && plist.dictionary().contains("$objects");
}

void logUndecodable(const char* reason) { platform::systemLogf("storedQueryDictionaryWithData: Exception thrown: %s", reason); }

}  // namespace

std::optional<platform::Dictionary> storedQueryDictionaryWithData(const platform::Data* data) {
    if (!data) {
        return std::nullopt;
    }
    platform::Value plist = platform::propertyListFromData(*data);
    if (isKeyedArchive(plist)) {
        platform::KeyedUnarchiver unarchiver(std::move(plist));
        // The class names must be mapped before the root is decoded, since decoding is what looks
        // them up.
        ZbRidList::mapArchiveClassNames(unarchiver);
        const std::optional<platform::Value> root = unarchiver.decodeTopLevelObjectForKey("root");
        if (!root) {
            const std::string reason = "could not decode the archive: " + unarchiver.failureReason();
            logUndecodable(reason.c_str());
            return std::nullopt;
        }
        if (!root->isDictionary()) {
            platform::systemLogf("Failed to convert data <%p> to mutable dictionary.", static_cast<const void*>(data));
            return std::nullopt;
        }
        return root->dictionary();
    }
    if (!plist.isDictionary()) {
        logUndecodable("could not decode a dictionary from the data");
        return std::nullopt;
    }
    return plist.dictionary();
}

}  // namespace RM31_

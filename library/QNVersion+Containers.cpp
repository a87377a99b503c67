// The keywords, places and project of a version as the records see them:
// the relationship caches and flags kept here, the records themselves read
// through the containers' part (nothing while it is not installed).

#include "QNContainerParts.h"
#include "QNDatabase.h"
#include "QNVersion.h"
#include "Strings.h"
#include "ZbLockedDictionary.h"
#include "ZbLockedSet.h"
#include "ZbRelationshipCache.h"

// Answers keyword, place and project questions about a version by forwarding to the installed
// part, with nullopt when there is none. Around that it looks after two of the database's
// relationship caches, both keyed by the version's id, and a three-state flag guarded by _spinlock
// that remembers whether there are keywords. hasKeywords tries the flag, then the cached ids, then
// the records, and stores what it finds in the flag. Caching or clearing keyword ids leaves the
// flag alone, so a caller that changes keywords must also set it or make it unknown.
inline namespace RM31_ {

using platform::Value;
using platform::ValueSet;

namespace {

using DictPtr = std::shared_ptr<ZbLockedDictionary>;

constexpr uint64_t kHasKeywordsFlag = 1;

// Null until a part is installed, so each forwarder tests it before the call.
const QNContainerParts* parts() { return QNContainerParts::installed(); }

}  // namespace

// ======================================================================
// Keywords
// ======================================================================

std::optional<ZbModelSet> QNVersion::keywords() const { return parts() ? parts()->keywords(*this) : std::nullopt; }

// Null entries are skipped. An empty array is still handed to the cache, as an empty set, and not
// treated as nothing to do.
void QNVersion::cacheKeywords(const ZbModelArray& keywords) const {
    const std::shared_ptr<ZbRelationshipCache>& cache = qnDatabase()->keywordIdsForVersionId();
    if (!cache) return;
    ValueSet ids;
    for (const ZbModelPtr& k : keywords) {
        if (k) ids.insert(k->modelIdAsNumber());
    }
    cache->cacheForeignKeysForKey(Value(std::move(ids)), modelIdAsNumber());
}

void QNVersion::clearKeywordCache() const {
    if (const std::shared_ptr<ZbRelationshipCache>& cache = qnDatabase()->keywordIdsForVersionId()) cache->clearForeignKeyCacheForKey(modelIdAsNumber());
}

std::optional<std::vector<std::string>> QNVersion::keywordNamesWithTruncationIncludeParents(bool truncation, bool includeParents) const {
    return parts() ? parts()->keywordNamesWithTruncationIncludeParents(*this, truncation, includeParents) : std::nullopt;
}

std::optional<std::string> QNVersion::keywordNamesAsString() const {
    // Asking the flag first can spare the fetch of the names. A version without keywords gives
    // nullopt here, not an empty string.
    if (!hasKeywords()) return std::nullopt;
    std::optional<std::vector<std::string>> names = keywordNames();
    if (!names) return std::nullopt;
    return platform::componentsJoinedByString(*names, ", ");
}

bool QNVersion::hasKeywords() const {
    {
        // The lock covers the flag read alone: setHasKeywords takes the same lock at the end, and
        // the lookups in between may go to the records.
        std::lock_guard<platform::SpinLock> g(_spinlock);
        if (m_triValueFlags.knowValueForFlag(kHasKeywordsFlag)) return m_triValueFlags.valueForFlag(kHasKeywordsFlag);
    }
    bool has = false;
    const std::shared_ptr<ZbRelationshipCache>& cache = qnDatabase()->keywordIdsForVersionId();
    std::shared_ptr<const ZbLockedSet> cached = cache ? cache->foreignKeysForKey(modelIdAsNumber()) : nullptr;
    // A null set means the ids are not cached and the records must be asked. A set that is there
    // but empty is an answer in itself: no keywords.
    if (cached) {
        has = cached->count() > 0;
    } else {
        std::optional<ZbModelSet> found = keywords();
        has = found && !found->empty();
    }
    setHasKeywords(has);
    return has;
}

void QNVersion::setHasKeywords(bool value) const {
    std::lock_guard<platform::SpinLock> g(_spinlock);
    m_triValueFlags.setValueForFlag(value, kHasKeywordsFlag);
}

void QNVersion::setHasKeywordsToUnknown() const {
    std::lock_guard<platform::SpinLock> g(_spinlock);
    m_triValueFlags.setToUnknownForFlag(kHasKeywordsFlag);
}

// Refreshes the keyword entry of an IPTC cache that is already loaded. It doesn't load one,
// because iptcProperties writes the same entry when it does the loading.
void QNVersion::loadIptcKeywords() const {
    DictPtr iptc = lockedGet(m_iptcProperties);
    if (!iptc) return;
    std::optional<std::vector<std::string>> names = keywordNames();
    if (names && !names->empty()) {
        iptc->setObjectForKey(Value(platform::componentsJoinedByString(*names, ", ")), Value("Keywords"));
    } else {
        // Without names the old entry has to go, or the cache would keep showing keywords the
        // version no longer has.
        iptc->removeObjectForKey(Value("Keywords"));
    }
}

// ======================================================================
// Places
// ======================================================================

std::optional<ValueSet> QNVersion::placeIds() const { return parts() ? parts()->placeIds(*this) : std::nullopt; }

// No answer and an empty set both count as no places.
bool QNVersion::hasPlaces() const {
    std::optional<ValueSet> ids = placeIds();
    return ids && !ids->empty();
}

void QNVersion::clearPlaceIdsCache() const {
    if (const std::shared_ptr<ZbRelationshipCache>& cache = qnDatabase()->placeIdsForVersionId()) cache->clearForeignKeyCacheForKey(modelIdAsNumber());
}

std::optional<std::string> QNVersion::localizedPlaceName() const { return parts() ? parts()->localizedPlaceName(*this) : std::nullopt; }

std::optional<platform::Dictionary> QNVersion::placesProperties() const { return parts() ? parts()->placesProperties(*this) : std::nullopt; }

// ======================================================================
// Project
// ======================================================================

std::optional<std::string> QNVersion::projectDisplayName() const { return parts() ? parts()->projectDisplayName(*this) : std::nullopt; }

std::optional<std::string> QNVersion::masterLocation() const { return parts() ? parts()->masterLocation(*this) : std::nullopt; }

std::optional<platform::Date> QNVersion::projectDate() const { return parts() ? parts()->projectDate(*this) : std::nullopt; }

}  // namespace RM31_

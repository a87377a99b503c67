/*
 * Keeps a tree of query criteria, reads it from and writes it to dictionaries, and compiles it on
 * demand into a select for one database. Items hold their parent group as an observer, so a change
 * in a nested item climbs group by group; at each group it raises the sequence number and marks
 * the kept select stale before going further. The next request for the select sees the mark and
 * compiles again. Because registration goes through a weak reference to the group itself, a group
 * has to be owned by a shared pointer before items are put into it.
 */
#include "QNMultiItemQuery.h"

#include <algorithm>
#include <cstdio>

#include "QNDatabase.h"
#include "QNPropertyMgr.h"
#include "QNSelect.h"
#include "QNSingleItemQuery.h"

inline namespace RM31_ {

namespace {

// The legacy form of the stack-picks flag; read, never written.
constexpr const char* kQueryIgnoreStackGroupingsKey = "queryIgnoreStackGroupings";

// The text is held as the address of the string variable, not its value, so the table can be a
// compile-time constant and the string is read when it is used.
struct Conjunction {
    int32_t matchType;
    const char* const* text;
};

constexpr Conjunction kConjunctions[] = {
    {kQNQueryMatchAny, &QNQueryConjunctionAny},         {kQNQueryMatchAll, &QNQueryConjunctionAll},
    {kQNQueryMatchExceptAny, &QNQueryConjunctionExceptAny}, {kQNQueryMatchExceptAll, &QNQueryConjunctionExceptAll},
    {kQNQueryMatchExactOnly, &QNQueryConjunctionExactOnly}, {kQNQueryMatchExists, &QNQueryConjunctionExists},
    {kQNQueryMatchNotExists, &QNQueryConjunctionNotExists},
};

QNQueryPtr itemOf(const platform::Value& value) { return value.objectAs<QNQuery>(); }

// A query object for an item dictionary: only the two query classes are made.
QNQueryPtr itemFromDictionary(const platform::Value& element) {
    // Elements that are no dictionary, have no class name string or name another class give null,
    // and the reader leaves them out without failing the whole query.
    if (!element.isDictionary()) {
        return nullptr;
    }
    const platform::Value& className = element.dictionary().get(QNQueryClassNameKey);
    if (!className.isString()) {
        return nullptr;
    }
    if (className.string() == "QNMultiItemQuery") {
        // Recurses for a nested group. Its dictionary holds at least the class name here, so the
        // empty-dictionary case that builds the default album cannot arise for a nested group.
        return QNMultiItemQuery::initWithInfoDictionary(&element.dictionary());
    }
    if (className.string() == "QNSingleItemQuery") {
        return QNSingleItemQuery::initWithInfoDictionary(&element.dictionary());
    }
    return nullptr;
}

}  // namespace

QNMultiItemQuery::QNMultiItemQuery() = default;

// Items can outlive the group when someone else holds them, so it takes itself off their observer
// lists. It passes its plain address because a weak reference to an object under destruction can
// no longer be locked.
QNMultiItemQuery::~QNMultiItemQuery() {
    for (const platform::Value& value : m_subqueries->snapshot()) {
        if (QNQueryPtr item = itemOf(value)) {
            item->removeChangeObserver(this);
        }
    }
}

// ---- Making ----------------------------------------------------------------

std::shared_ptr<QNMultiItemQuery> QNMultiItemQuery::initWithQueryType(int32_t type) {
    auto query = std::make_shared<QNMultiItemQuery>();
    if (type == kQNQueryTypeAlbum) {
        query->buildDefaultAlbumQuery();
    } else {
        query->m_type = type;
    }
    return query;
}

// Works on a group already owned by a shared pointer, since adding items registers the group with
// them. The fields are set directly and report nothing; an item that is enabled when added does
// report. The resulting order is rating, flagged, color label, general text, keywords, which
// upgradeFilter also aims for.
void QNMultiItemQuery::buildDefaultAlbumQuery() {
    m_isEnabled = true;
    m_type = kQNQueryTypeAlbum;
    m_matchType = kQNQueryMatchAny;
    addSubquery(QNSingleItemQuery::initWithQueryTypePropertyKeyQualifierFirstValueSecondValue(
        kQNQueryTypeRating, QNPropertyMainRating, kQNQualifierAtLeast, platform::Value(0), platform::Value()));
    addSubquery(defaultFlaggedQuery());
    addSubquery(defaultColorLabelQuery());
    addSubquery(defaultGeneralQuery());
    // This call does not recurse into the default album, because only the album type builds
    // default items; the keyword group starts disabled and empty.
    addSubquery(initWithQueryType(kQNQueryTypeKeywords));
}

std::shared_ptr<QNMultiItemQuery> QNMultiItemQuery::initWithInfoDictionary(const platform::Dictionary* dictionary) {
    auto query = std::make_shared<QNMultiItemQuery>();
    if (!dictionary || dictionary->empty()) {
        query->buildDefaultAlbumQuery();
        return query;
    }
    const platform::Dictionary& d = *dictionary;
    query->m_matchType = static_cast<int32_t>(d.get(QNQueryMatchTypeKey).longLongValue());
    query->m_isEnabled = d.get(QNQueryEnabledKey).boolValue();
    query->m_type = static_cast<int32_t>(d.get(QNQueryTypeKey).longLongValue());
    // Without a stored match type the match-all flag decides: true gives all, anything read as
    // false gives any. This replaces the value read above.
    if (!d.contains(QNQueryMatchTypeKey)) {
        query->m_matchType = d.get(QNQueryMatchAllKey).boolValue() ? kQNQueryMatchAll : kQNQueryMatchAny;
    }
    // The newer key wins when both are present. The legacy value is not converted into
    // m_stackPicksOnly, which keeps its default of false; it is only kept aside for callers to ask
    // for.
    if (const platform::Value* stackPicksOnly = d.find(QNQueryStackPicksOnlyKey)) {
        query->m_stackPicksOnly = stackPicksOnly->boolValue();
        query->m_preConversionIgnoreStackGroupings.reset();
    } else if (const platform::Value* ignore = d.find(kQueryIgnoreStackGroupingsKey)) {
        query->m_preConversionIgnoreStackGroupings = ignore->boolValue();
    }
    if (const platform::Value& items = d.get(QNQuerySubqueriesKey); items.isArray()) {
        for (const platform::Value& element : items.array()) {
            // Items are read without reports: reading is no change.
            if (QNQueryPtr item = itemFromDictionary(element)) {
                query->insertItem(item, std::nullopt);
            }
        }
    }
    return query;
}

std::shared_ptr<QNMultiItemQuery> QNMultiItemQuery::initWithDefaultForAlbumWithRating(bool rating) {
    std::shared_ptr<QNMultiItemQuery> query = initWithQueryType(kQNQueryTypeAlbum);
    // The default album matches any, so this setter reports a change and raises the sequence
    // number. That is why the number and the stale mark are put back at the end.
    query->setMatchType(kQNQueryMatchAll);
    if (QNQueryPtr item = query->subqueryWithType(kQNQueryTypeRating)) {
        item->setIsEnabled(rating);
    }
    // A new query: its own setup is no change.
    query->m_sequenceNumber = 0;
    query->m_selectIsStale = false;
    return query;
}

std::shared_ptr<QNQuery> QNMultiItemQuery::defaultFlaggedQuery() {
    return QNSingleItemQuery::initWithQueryTypePropertyKeyQualifierFirstValueSecondValue(kQNQueryTypeFlagged, "isFlagged", kQNQualifierIs,
                                                                                         platform::Value(1), platform::Value());
}

std::shared_ptr<QNQuery> QNMultiItemQuery::defaultGeneralQuery() {
    return QNSingleItemQuery::initWithQueryTypePropertyKeyQualifierFirstValueSecondValue(
        kQNQueryTypeGeneralText, "properties.any", kQNQualifierContains, platform::Value(), platform::Value());
}

std::shared_ptr<QNQuery> QNMultiItemQuery::defaultColorLabelQuery() {
    return QNSingleItemQuery::initWithQueryTypePropertyKeyQualifierFirstValueSecondValue(
        kQNQueryTypeColorLabel, "basicProperties.ColorLabel", kQNQualifierIs, platform::Value(), platform::Value());
}

// A deep copy: nested items are copied too, and the new group observes the copies. The legacy
// grouping value, the observers and the compiled select are not carried over.
std::shared_ptr<QNQuery> QNMultiItemQuery::copy() const {
    std::shared_ptr<QNMultiItemQuery> query = initWithQueryType(m_type);
    // For an album the call above has already put in the default items; without this step the copy
    // would hold them as well as the copied ones.
    query->setSubqueries({});
    query->setMatchType(m_matchType);
    query->setStackPicksOnly(m_stackPicksOnly);
    for (const QNQueryPtr& item : subqueries()) {
        query->addSubquery(item->copy());
    }
    query->setIsEnabled(m_isEnabled);
    // Comes last because the setters and added items before it count as changes. A source at 7
    // gives a copy at 7, however many steps the copying took.
    query->setSequenceNumber(m_sequenceNumber);
    return query;
}

// ---- Writing ---------------------------------------------------------------

std::optional<platform::Dictionary> QNMultiItemQuery::infoDictionary() const {
    // A group of type 0 has no stored form. A parent skips an item that returns nothing, so such a
    // nested group is absent from the parent's item list.
    if (m_type == 0) {
        return std::nullopt;
    }
    platform::Dictionary d;
    d.set(QNQueryEnabledKey, platform::Value(m_isEnabled));
    d.set(QNQueryTypeKey, platform::Value(m_type));
    d.set(QNQueryMatchTypeKey, platform::Value(m_matchType));
    d.set(QNQueryStackPicksOnlyKey, platform::Value(m_stackPicksOnly));
    platform::Array items;
    for (const QNQueryPtr& item : subqueries()) {
        if (std::optional<platform::Dictionary> itemDictionary = item->infoDictionary()) {
            items.push_back(platform::Value(std::move(*itemDictionary)));
        }
    }
    d.set(QNQuerySubqueriesKey, platform::Value(std::move(items)));
    d.set(QNQueryClassNameKey, platform::Value("QNMultiItemQuery"));
    // The components entry is written only for an enabled group and carries its type, so its
    // presence depends on the enabled state.
    if (m_isEnabled) {
        d.set(QNQueryComponentsKey, platform::Value(m_type));
    }
    return d;
}

// ---- Changes ---------------------------------------------------------------

void QNMultiItemQuery::reportChange(const char* keyPath) {
    // The group's own changes take the same path as those heard from items, so both have the same
    // effect on the number, the stale mark and the observers.
    observeChangeToObjectForKeyPath(std::static_pointer_cast<platform::Object>(weak_from_this().lock()), std::string(keyPath));
}

// Observers are told that this group changed, not the item that started it, while the key path is
// passed on as it came. If a criterion in an inner group at 3 reports to it, the inner group goes
// to 4, and an outer group at 9 then goes to 10. The number and the mark are set before the
// observers run, so one that asks for the select at once gets a newly compiled one.
void QNMultiItemQuery::observeChangeToObjectForKeyPath(const platform::ObjectPtr&, const std::optional<std::string>& keyPath) {
    ++m_sequenceNumber;
    m_selectIsStale = true;
    const platform::ObjectPtr group = std::static_pointer_cast<platform::Object>(weak_from_this().lock());
    // Over a copy: an observer may change the list while it hears of the change.
    const std::vector<Observer> observers = m_observers;
    for (const Observer& entry : observers) {
        // The lock keeps the observer alive for the length of the call; one that is already gone
        // gives null and is passed over.
        const platform::ObjectPtr observer = entry.object.lock();
        if (auto* target = dynamic_cast<QNChangeObserver*>(observer.get())) {
            target->observeChangeToObjectForKeyPath(group, keyPath);
        }
    }
}

void QNMultiItemQuery::setIsEnabled(bool enabled) {
    if (enabled == m_isEnabled) {
        return;
    }
    m_isEnabled = enabled;
    reportChange(QNIsEnabledKey);
}

void QNMultiItemQuery::setMatchType(int32_t matchType) {
    if (matchType == m_matchType) {
        return;
    }
    m_matchType = matchType;
    reportChange("matchType");
}

void QNMultiItemQuery::setStackPicksOnly(bool stackPicksOnly) {
    // Setting the value already held changes nothing, so a legacy value stays as well. A real
    // change clears it, but only after the observers have been told.
    if (stackPicksOnly == m_stackPicksOnly) {
        return;
    }
    m_stackPicksOnly = stackPicksOnly;
    reportChange("stackPicksOnly");
    m_preConversionIgnoreStackGroupings.reset();
}

// Unlike the other setters there is no test for an equal value, so setting the same type again
// still reports and makes the select stale.
void QNMultiItemQuery::setType(int32_t type) {
    m_type = type;
    reportChange("type");
}

std::string QNMultiItemQuery::conjunction() const {
    for (const Conjunction& c : kConjunctions) {
        if (c.matchType == m_matchType) {
            return *c.text;
        }
    }
    // A match type outside the table reads as the "any" text.
    return QNQueryConjunctionAny;
}

void QNMultiItemQuery::setConjunction(const std::string& conjunction) {
    // Unknown text falls back to any. The result goes through setMatchType, so a text that stands
    // for the current match type reports nothing.
    int32_t matchType = kQNQueryMatchAny;
    for (const Conjunction& c : kConjunctions) {
        if (conjunction == *c.text) {
            matchType = c.matchType;
        }
    }
    setMatchType(matchType);
}

// ---- Observers ---------------------------------------------------------------

void QNMultiItemQuery::addChangeObserver(const platform::ObjectPtr& observer) {
    if (!dynamic_cast<QNChangeObserver*>(observer.get())) {
        return;
    }
    // Dead entries go first because a new object may sit at the address of a destroyed one;
    // comparing with the old entry would then take it for a duplicate and drop it.
    std::erase_if(m_observers, [](const Observer& entry) { return entry.object.expired(); });
    for (const Observer& entry : m_observers) {
        if (entry.identity == observer.get()) {
            return;
        }
    }
    m_observers.push_back(Observer{observer, observer.get()});
}

void QNMultiItemQuery::addChangeObservers(const std::vector<platform::ObjectPtr>& observers) {
    for (const platform::ObjectPtr& observer : observers) {
        addChangeObserver(observer);
    }
}

// Compares stored addresses without following them, so it works for an observer in its destructor,
// and does nothing for an unknown one.
void QNMultiItemQuery::removeChangeObserver(const platform::Object* observer) {
    std::erase_if(m_observers, [observer](const Observer& entry) { return entry.identity == observer; });
}

std::optional<std::vector<platform::ObjectPtr>> QNMultiItemQuery::allChangeObservers() const {
    std::vector<platform::ObjectPtr> live;
    for (const Observer& entry : m_observers) {
        if (platform::ObjectPtr observer = entry.object.lock()) {
            live.push_back(std::move(observer));
        }
    }
    if (live.empty()) {
        return std::nullopt;
    }
    return live;
}

// ---- Items -------------------------------------------------------------------

void QNMultiItemQuery::insertItem(const QNQueryPtr& item, std::optional<uint64_t> index) {
    item->addChangeObserver(std::static_pointer_cast<platform::Object>(weak_from_this().lock()));
    if (index) {
        // An index past the end appends: index 1 on an empty list becomes 0.
        m_subqueries->insertObjectAtIndex(platform::Value(item), std::min<uint64_t>(*index, m_subqueries->count()));
    } else {
        m_subqueries->addObject(platform::Value(item));
    }
}

// Walks a snapshot and returns its own list of shared items, so callers may add to or remove from
// the group while looping over the result.
std::vector<QNQueryPtr> QNMultiItemQuery::subqueries() const {
    std::vector<QNQueryPtr> items;
    for (const platform::Value& value : m_subqueries->snapshot()) {
        if (QNQueryPtr item = itemOf(value)) {
            items.push_back(std::move(item));
        }
    }
    return items;
}

std::vector<QNQueryPtr> QNMultiItemQuery::enabledSubqueries() const {
    std::vector<QNQueryPtr> items = subqueries();
    std::erase_if(items, [](const QNQueryPtr& item) { return !item->isEnabled(); });
    return items;
}

bool QNMultiItemQuery::hasEnabledSubqueries() const {
    const std::vector<QNQueryPtr> items = subqueries();
    return std::any_of(items.begin(), items.end(), [](const QNQueryPtr& item) { return item->isEnabled(); });
}

QNQueryPtr QNMultiItemQuery::subqueryWithType(int64_t type) const {
    for (QNQueryPtr& item : subqueries()) {
        if (item->type() == type) {
            // Moves out of the temporary list, not out of the group; the first item of the type in
            // list order wins.
            return std::move(item);
        }
    }
    return nullptr;
}

std::vector<QNQueryPtr> QNMultiItemQuery::subqueriesWithType(int64_t type) const {
    std::vector<QNQueryPtr> items = subqueries();
    std::erase_if(items, [type](const QNQueryPtr& item) { return item->type() != type; });
    return items;
}

void QNMultiItemQuery::addSubquery(const QNQueryPtr& item) {
    if (!item) {
        return;
    }
    insertItem(item, std::nullopt);
    // Adding a disabled item leaves the sequence number and the kept select alone. The group
    // already observes it, so enabling it later can still be heard.
    if (item->isEnabled()) {
        reportChange("subqueries");
    }
}

void QNMultiItemQuery::addSubqueryAtIndex(const QNQueryPtr& item, uint64_t index) {
    if (!item) {
        return;
    }
    insertItem(item, index);
    if (item->isEnabled()) {
        reportChange("subqueries");
    }
}

void QNMultiItemQuery::removeSubquery(const QNQueryPtr& item) {
    if (!item) {
        return;
    }
    item->removeChangeObserver(this);
    m_subqueries->removeObjectIdenticalTo(platform::Value(item));
    // Reported whether the item was enabled or not, in contrast to adding.
    reportChange("subqueries");
}

void QNMultiItemQuery::setSubqueries(const std::vector<QNQueryPtr>& items) {
    // Old items are released before new ones are registered, so an item in both lists ends up
    // registered again. However many items come in, at most one report is sent.
    for (const QNQueryPtr& item : subqueries()) {
        item->removeChangeObserver(this);
    }
    m_subqueries->removeAllObjects();
    bool anyEnabled = false;
    for (const QNQueryPtr& item : items) {
        if (!item) {
            continue;
        }
        insertItem(item, std::nullopt);
        anyEnabled = anyEnabled || item->isEnabled();
    }
    if (anyEnabled) {
        reportChange("subqueries");
    }
}

bool QNMultiItemQuery::hasEnabledPredicates() const {
    if (!m_isEnabled) {
        return false;
    }
    // For keywords, the exists and not-exists match types ask nothing of individual items, so the
    // enabled group is a criterion by itself. Otherwise one enabled item is enough, and an enabled
    // nested group counts without a look inside it.
    if (m_type == kQNQueryTypeKeywords && (m_matchType == kQNQueryMatchExists || m_matchType == kQNQueryMatchNotExists)) {
        return true;
    }
    return hasEnabledSubqueries();
}

bool QNMultiItemQuery::hasEnabledAlbumCriteria() const {
    if (!m_isEnabled) {
        return false;
    }
    // Only direct items of the basic type are asked; the other types do not count here.
    const std::vector<QNQueryPtr> items = subqueriesWithType(kQNQueryTypeBasic);
    return std::any_of(items.begin(), items.end(), [](const QNQueryPtr& item) { return item->hasEnabledAlbumCriteria(); });
}

void QNMultiItemQuery::remapFaceKeys(const platform::ValueDictionary& map) {
    for (const QNQueryPtr& item : subqueries()) {
        item->remapFaceKeys(map);
    }
}

// Brings a query's items to the order of the default album by inserting at index 1 in reverse.
// From rating, keywords it goes to rating, text, keywords, then color label is put before text,
// and flagged before color label: rating, flagged, color label, text, keywords. Color label and
// flagged items that already exist stay where they are.
void QNMultiItemQuery::upgradeFilter() {
    for (const int32_t type : {kQNQueryTypeImportGroups, kQNQueryTypeGroup}) {
        // Only a disabled item is dropped; an enabled one still narrows the query and is kept.
        // Just the first item of each type is looked at.
        if (QNQueryPtr item = subqueryWithType(type); item && !item->isEnabled()) {
            removeSubquery(item);
        }
    }
    QNQueryPtr text = subqueryWithType(kQNQueryTypeGeneralText);
    if (!text) {
        text = subqueryWithType(kQNQueryTypeOtherText);
    }
    if (text) {
        // The local pointer keeps the item alive between removal and insertion, and inserting
        // registers the group as its observer again. Its settings are kept; only its place
        // changes.
        removeSubquery(text);
        addSubqueryAtIndex(text, 1);
    } else {
        addSubqueryAtIndex(defaultGeneralQuery(), 1);
    }
    if (!subqueryWithType(kQNQueryTypeColorLabel)) {
        addSubqueryAtIndex(defaultColorLabelQuery(), 1);
    }
    if (!subqueryWithType(kQNQueryTypeFlagged)) {
        addSubqueryAtIndex(defaultFlaggedQuery(), 1);
    }
}

// ---- Compiled select ------------------------------------------------------------

std::shared_ptr<QNSelect> QNMultiItemQuery::selectForQueryFromDatabase(const std::shared_ptr<QNDatabase>& database) {
    // Held during the whole compile, so a second thread waits and then gets the finished select.
    // The mutex is not recursive: compiling must not ask this same group for its select again.
    std::lock_guard<std::mutex> lock(m_selectLock);
    // The separate flag lets a null select count as a finished result. One select is kept, so two
    // databases asking in turn compile each time; a database that is gone locks to null and does
    // not match a live one.
    if (m_selectCompiled && !m_selectIsStale && m_selectDatabase.lock() == database) {
        return m_select;
    }
    // Cleared first: a change reported while compiling marks the new select stale.
    m_selectIsStale = false;
    m_select = QNSelect::selectFromFilterFromDatabase(*this, database);
    m_selectDatabase = database;
    m_selectCompiled = true;
    return m_select;
}

std::shared_ptr<QNSelect> QNMultiItemQuery::selectForQuery() { return selectForQueryFromDatabase(QNDatabase::database()); }

// ---- Description ---------------------------------------------------------------

std::string QNMultiItemQuery::descriptionForEnabledOnly(bool enabledOnly) const {
    char head[160];
    std::snprintf(head, sizeof head, "QNMultiItemQuery <%p>:\n", static_cast<const void*>(this));
    std::string s = head;
    s += std::string("  isEnabled: ") + (m_isEnabled ? "Yes" : "No") + "  matchType: " + std::to_string(m_matchType) +
         "  stackPicksOnly: " + (m_stackPicksOnly ? "Yes" : "No") + "  QueryItemType: " + std::to_string(m_type) + "\n";
    const std::vector<QNQueryPtr> items = enabledOnly ? enabledSubqueries() : subqueries();
    if (items.empty()) {
        s += "No Subqueries.\n";
    } else {
        s += "Subqueries (" + std::to_string(items.size()) + "):\n";
        for (const QNQueryPtr& item : items) {
            // A nested group's description() lists enabled items only, so the full listing applies
            // to this level and not to the groups below it.
            s += item->description();
        }
    }
    s += "----\n";
    return s;
}

}  // namespace RM31_

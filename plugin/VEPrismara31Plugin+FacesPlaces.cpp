// The Faces and Places groups: built from the library's face and place tables
// on every load, over the catalogue of that load, with the per-object face
// and place attributes the host shows.

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "QNDatabase.h"
#include "QNDetectedFace.h"
#include "QNDetectedFaceEntity.h"
#include "QNFaceName.h"
#include "QNPlace.h"
#include "QNPlaceEntity.h"
#include "QNPlaceForVersionEntity.h"
#include "QNStrings.h"
#include "QNVersion.h"
#include "QNVersionEntity.h"
#include "SharedString.h"
#include "Strings.h"
#include "SystemLog.h"
#include "VEHostConstants.h"
#include "VEImage.h"
#include "VEPrismara31MediaObjectsProvider.h"
#include "VEPrismara31Plugin.h"
#include "VEPrismara31ForEachRow.h"

using platform::Array;
using platform::Dictionary;
using platform::Value;
using platform::ValueSet;

namespace {

constexpr const char* kFacesGroupID = "peopleAlbum";
constexpr const char* kPlacesGroupID = "allPlacedPhotosAlbum";

enum class PlaceLevel { None, Country, Province, City, PointOfInterest };

PlaceLevel levelForPlaceType(int32_t type) {
    switch (type) {
        case kQNPlaceTypeCountry: return PlaceLevel::Country;
        case kQNPlaceTypeState: return PlaceLevel::Province;
        case kQNPlaceTypeCity: return PlaceLevel::City;
        case kQNPlaceTypeNeighborhood:
        case kQNPlaceTypeAoi:
        case kQNPlaceTypePoi: return PlaceLevel::PointOfInterest;
        default: return PlaceLevel::None;
    }
}

const char* typeIdentifierForLevel(PlaceLevel level) {
    switch (level) {
        case PlaceLevel::Country: return VEPrismaraPlacesCountryAlbumTypeIdentifier;
        case PlaceLevel::Province: return VEPrismaraPlacesProvinceAlbumTypeIdentifier;
        case PlaceLevel::City: return VEPrismaraPlacesCityAlbumTypeIdentifier;
        case PlaceLevel::PointOfInterest: return VEPrismaraPlacesPointOfInterestAlbumTypeIdentifier;
        case PlaceLevel::None: break;
    }
    return nullptr;
}

// What the group holds, without starting a fetch of its objects.
std::vector<VEMediaObjectPtr> heldObjects(const VEMediaGroupPtr& group) {
    auto provider = std::dynamic_pointer_cast<VEPrismara31MediaObjectsProvider>(group->mediaObjectsProvider());
    return provider ? provider->heldMediaObjects() : group->mediaObjectsAsync();
}

VEMediaObjectPtr objectForVersionId(const VEPrismara31LoadSnapshot& building, const Value& versionId) {
    if (!versionId.isNumber()) return nullptr;
    auto uuid = building._versionUuidForId.find(versionId.longLongValue());
    if (uuid == building._versionUuidForId.end()) return nullptr;
    auto object = building._masterImageList.find(uuid->second);
    return object == building._masterImageList.end() ? nullptr : object->second;
}

// The host's groups and objects answer "name"; other keys go through key-value lookup.
template <class T>
Value sortValue(const T& item, const std::string& key) {
    if (key == "name") {
        if constexpr (std::is_same_v<T, VEMediaGroup>) {
            return Value(item.name());
        } else {
            std::optional<std::string> name = item.name();
            return name ? Value(*name) : Value();
        }
    }
    return item.valueForKeyPath(key);
}

// Each item's values under a list of descriptors, made once per item for a
// whole tree (an object sits in a group at each of its place levels): a
// text's key goes into one buffer, any other value is kept as it is.
template <class T>
class SortKeys {
public:
    explicit SortKeys(const std::vector<platform::SortDescriptor>& descriptors) : m_descriptors(descriptors) {}

    // The item's row, made on first sight.
    uint32_t rowOf(const T& item) {
        auto [it, inserted] = m_rowOfItem.try_emplace(&item, static_cast<uint32_t>(m_items.size()));
        if (!inserted) return it->second;
        m_items.push_back(&item);
        for (const platform::SortDescriptor& d : m_descriptors) {
            platform::SortValue value = platform::sortValueForSelector(d.selector(), sortValue(item, d.key()));
            if (value.key && value.key->size() < kValue) {
                m_cells.push_back(Cell{static_cast<uint32_t>(m_keys.size()), static_cast<uint32_t>(value.key->size())});
                m_keys.append(*value.key);
            } else {
                m_cells.push_back(Cell{static_cast<uint32_t>(m_values.size()), kValue});
                m_values.push_back(std::move(value));
            }
        }
        return it->second;
    }

    // As plain sort descriptors order: a missing value first, then the
    // direction applies.
    bool before(uint32_t a, uint32_t b) const {
        for (size_t i = 0; i < m_descriptors.size(); ++i) {
            const Cell &x = cell(a, i), &y = cell(b, i);
            int r;
            if (x.length != kValue && y.length != kValue) {
                const int c = key(x).compare(key(y));
                r = c < 0 ? -1 : (c > 0 ? 1 : 0);
            } else {
                // A keyed value is a text, never missing.
                const bool xNull = x.length == kValue && m_values[x.offset].value.isNull();
                const bool yNull = y.length == kValue && m_values[y.offset].value.isNull();
                if (xNull || yNull) {
                    r = xNull == yNull ? 0 : (xNull ? -1 : 1);
                } else {
                    r = platform::compareSortValues(m_descriptors[i].selector(), full(a, i), full(b, i));
                }
            }
            if (r) return m_descriptors[i].ascending() ? r < 0 : r > 0;
        }
        return false;
    }

private:
    static constexpr uint32_t kValue = UINT32_MAX;
    // A key's place in the buffer, or with length kValue the index of a kept value.
    struct Cell {
        uint32_t offset, length;
    };
    const Cell& cell(uint32_t row, size_t descriptor) const { return m_cells[row * m_descriptors.size() + descriptor]; }
    std::string_view key(const Cell& c) const { return std::string_view(m_keys).substr(c.offset, c.length); }
    // The value as first made: a text against a value of another kind is compared whole.
    platform::SortValue full(uint32_t row, size_t descriptor) const {
        const Cell& c = cell(row, descriptor);
        if (c.length == kValue) return m_values[c.offset];
        const platform::SortDescriptor& d = m_descriptors[descriptor];
        return platform::sortValueForSelector(d.selector(), sortValue(*m_items[row], d.key()));
    }

    const std::vector<platform::SortDescriptor>& m_descriptors;
    std::unordered_map<const void*, uint32_t> m_rowOfItem;
    std::vector<const T*> m_items;
    std::vector<Cell> m_cells;
    std::string m_keys;
    std::vector<platform::SortValue> m_values;
};

template <class T>
void sortByDescriptors(std::vector<std::shared_ptr<T>>& items, SortKeys<T>& keys) {
    std::vector<std::pair<uint32_t, std::shared_ptr<T>>> keyed;
    keyed.reserve(items.size());
    for (std::shared_ptr<T>& item : items) {
        const uint32_t row = keys.rowOf(*item);
        keyed.emplace_back(row, std::move(item));
    }
    std::stable_sort(keyed.begin(), keyed.end(), [&](const auto& a, const auto& b) { return keys.before(a.first, b.first); });
    for (size_t i = 0; i < keyed.size(); ++i) items[i] = std::move(keyed[i].second);
}

// A group's objects and children sorted, then each child's, and so on down.
void sortTree(const VEMediaGroupPtr& top, SortKeys<VEMediaGroup>& groupKeys, SortKeys<VEMediaObject>& objectKeys) {
    std::vector<VEMediaGroupPtr> pending{top};
    while (!pending.empty()) {
        VEMediaGroupPtr group = std::move(pending.back());
        pending.pop_back();
        if (!group) continue;
        if (std::vector<VEMediaObjectPtr> objects = heldObjects(group); !objects.empty()) {
            sortByDescriptors(objects, objectKeys);
            group->setMediaObjects(objects);
        }
        if (std::vector<VEMediaGroupPtr> children = group->childGroups(); !children.empty()) {
            sortByDescriptors(children, groupKeys);
            group->setChildGroups(children);
            pending.insert(pending.end(), children.rbegin(), children.rend());
        }
    }
}

// By manual order (people without one first), then by name ignoring case.
void sortPeople(std::vector<std::shared_ptr<QNFaceName>>& people) {
    struct Keyed {
        Value manualOrder;
        std::string nameKey;
        std::shared_ptr<QNFaceName> person;
    };
    std::vector<Keyed> keyed;
    keyed.reserve(people.size());
    for (auto& person : people) {
        Keyed k{person->manualOrder(), platform::comparisonKey(person->name().value_or(""), platform::kCompareCaseInsensitive), nullptr};
        k.person = std::move(person);
        keyed.push_back(std::move(k));
    }
    std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
        const Value &ma = a.manualOrder, &mb = b.manualOrder;
        if (ma.isNull() != mb.isNull()) return ma.isNull();
        if (!ma.isNull()) {
            if (int r = platform::compareValues(ma, mb)) return r < 0;
        }
        return a.nameKey < b.nameKey;
    });
    for (size_t i = 0; i < keyed.size(); ++i) people[i] = std::move(keyed[i].person);
}

// The masters of the people's faces: each uuid once, sorted, the texts end
// to end in one buffer, so that the versions pass looks a master up without
// a copy of its uuid.
class FaceMasters {
public:
    static constexpr uint32_t kNone = UINT32_MAX;

    // A uuid read from a face, as a span of the buffer; ids come with finish().
    uint64_t add(std::string_view uuid) {
        const uint64_t span = (static_cast<uint64_t>(m_text.size()) << 32) | uuid.size();
        m_text.append(uuid);
        m_spans.push_back(span);
        return span;
    }
    void finish() {
        m_sorted.reserve(m_spans.size());
        for (uint64_t span : m_spans) m_sorted.push_back(view(span));
        std::vector<uint64_t>().swap(m_spans);
        std::sort(m_sorted.begin(), m_sorted.end());
        m_sorted.erase(std::unique(m_sorted.begin(), m_sorted.end()), m_sorted.end());
        m_sorted.shrink_to_fit();
    }
    uint32_t idOfSpan(uint64_t span) const { return find(view(span)); }
    uint32_t find(std::string_view uuid) const {
        auto it = std::lower_bound(m_sorted.begin(), m_sorted.end(), uuid);
        return it != m_sorted.end() && *it == uuid ? static_cast<uint32_t>(it - m_sorted.begin()) : kNone;
    }
    size_t size() const { return m_sorted.size(); }
    bool empty() const { return m_sorted.empty(); }

private:
    std::string_view view(uint64_t span) const { return std::string_view(m_text).substr(span >> 32, span & 0xFFFFFFFFu); }
    std::string m_text;
    std::vector<uint64_t> m_spans;
    std::vector<std::string_view> m_sorted;
};

// What a person's face gives the tree: its masters (ids of FaceMasters) and its index.
struct DetectedFace {
    uint32_t master = FaceMasters::kNone, altMaster = FaceMasters::kNone;
    Value faceIndex;
};

using CatalogueEntry = std::unordered_map<std::string, VEMediaObjectPtr>::value_type;

// The faces of the people by face key, in row order, and the catalogue's
// objects of those faces' masters, each master's in version row order: one
// query each, reading only the columns the tree needs.
struct PeopleFaces {
    std::unordered_map<Value, std::vector<DetectedFace>, platform::ValueHash> facesByKey;
    // The objects of master id m are objects[objectsStart[m] .. objectsStart[m + 1]).
    std::vector<uint32_t> objectsStart;
    std::vector<const CatalogueEntry*> objects;

    template <class F>
    void forEachObjectOfMaster(uint32_t master, F&& f) const {
        if (master == FaceMasters::kNone || master + 1 >= objectsStart.size()) return;
        for (uint32_t i = objectsStart[master]; i < objectsStart[master + 1]; ++i) f(*objects[i]);
    }
};

PeopleFaces facesOfPeople(const QNDatabasePtr& db, const std::vector<std::shared_ptr<QNFaceName>>& people,
                          const VEPrismara31LoadSnapshot& building) {
    ValueSet faceKeys;
    for (const auto& person : people)
        if (Value key = person->faceKey(); !key.isNull()) faceKeys.insert(key);
    PeopleFaces out;
    FaceMasters masters;
    std::shared_ptr<QNDetectedFaceEntity> faces = db ? db->detectedFaceEntity() : nullptr;
    if (!faceKeys.empty() && faces) {
        // Spans of the buffer until every uuid is in; ids once they are sorted.
        struct Pending {
            std::vector<DetectedFace>* faces;
            size_t index;
            uint64_t master, altMaster;
        };
        constexpr uint64_t kNoSpan = UINT64_MAX;
        std::vector<Pending> pending;
        forEachRow(faces->databaseMgr(), "select faceKey, masterUuid, altMasterUuid, faceIndex from " + faces->tableName() + " where faceKey in (#?) and ignore=0",
                   Value(Array{Value(faceKeys)}), [&](ZbKResultSet& rs) {
                       const Value key = rs.objectForColumnIndex(0);
                       if (key.isNull()) return;
                       std::vector<DetectedFace>& ofKey = out.facesByKey[key];
                       Pending p{&ofKey, ofKey.size(), kNoSpan, kNoSpan};
                       if (std::optional<std::string_view> m = rs.textForColumnIndex(1)) p.master = masters.add(*m);
                       if (std::optional<std::string_view> m = rs.textForColumnIndex(2)) p.altMaster = masters.add(*m);
                       ofKey.push_back(DetectedFace{FaceMasters::kNone, FaceMasters::kNone, rs.objectForColumnIndex(3)});
                       pending.push_back(p);
                   });
        masters.finish();
        for (const Pending& p : pending) {
            DetectedFace& face = (*p.faces)[p.index];
            if (p.master != kNoSpan) face.master = masters.idOfSpan(p.master);
            if (p.altMaster != kNoSpan) face.altMaster = masters.idOfSpan(p.altMaster);
        }
    }
    std::shared_ptr<QNVersionEntity> versions = db ? db->versionEntity() : nullptr;
    if (!masters.empty() && versions) {
        // One pass over the versions outside the trash, kept when their master
        // has a face and the version is in the catalogue: cheaper than binding
        // every such master's uuid as a list.
        std::vector<std::pair<uint32_t, const CatalogueEntry*>> found;
        std::string uuid;
        forEachRow(versions->databaseMgr(), "select masterUuid, uuid from " + versions->tableName() + " where isInTrash=0", Value(), [&](ZbKResultSet& rs) {
            std::optional<std::string_view> masterText = rs.textForColumnIndex(0);
            if (!masterText) return;
            const uint32_t master = masters.find(*masterText);
            if (master == FaceMasters::kNone) return;
            std::optional<std::string_view> uuidText = rs.textForColumnIndex(1);
            if (!uuidText) return;
            uuid.assign(*uuidText);
            auto object = building._masterImageList.find(uuid);
            if (object != building._masterImageList.end() && object->second) found.emplace_back(master, &*object);
        });
        // Grouped by master, each master's in row order.
        out.objectsStart.assign(masters.size() + 1, 0);
        for (const auto& [master, entry] : found) ++out.objectsStart[master + 1];
        for (size_t m = 1; m < out.objectsStart.size(); ++m) out.objectsStart[m] += out.objectsStart[m - 1];
        out.objects.resize(found.size());
        std::vector<uint32_t> fill(out.objectsStart.begin(), out.objectsStart.end() - 1);
        for (const auto& [master, entry] : found) out.objects[fill[master]++] = entry;
    }
    return out;
}

// The groups of one version by level, most specific first (point of
// interest, city, province, country), as indexes into the groups made.
constexpr uint32_t kNoGroup = UINT32_MAX;
struct PlaceLevels {
    VEMediaObject* object = nullptr;
    std::array<uint32_t, 4> groups{kNoGroup, kNoGroup, kNoGroup, kNoGroup};
};

size_t slotForLevel(PlaceLevel level) {
    switch (level) {
        case PlaceLevel::PointOfInterest: return 0;
        case PlaceLevel::City: return 1;
        case PlaceLevel::Province: return 2;
        case PlaceLevel::Country:
        case PlaceLevel::None: break;
    }
    return 3;
}

// Each level under the next one up, the countries under Places, and each
// object's place names as its attribute: one list per set of groups, shared
// by the objects placed alike.
void linkPlaceGroups(const std::vector<PlaceLevels>& versions, const std::vector<VEMediaGroupPtr>& made, const VEMediaGroupPtr& places) {
    // A group keeps the first parent it gets; one whose parent level is
    // missing for this version stays unattached unless another version links it.
    auto link = [&](uint32_t group, uint32_t parent) {
        if (group == kNoGroup || parent == kNoGroup || !made[group]->parentID().empty()) return;
        made[parent]->addChildGroup(made[group]);
        made[group]->setParentID(made[parent]->ID());
    };
    auto linkCountry = [&](uint32_t country) {
        if (country == kNoGroup || !made[country]->parentID().empty()) return;
        places->addChildGroup(made[country]);
        made[country]->setParentID(places->ID());
    };
    std::vector<Value> names;
    names.reserve(made.size());
    for (const VEMediaGroupPtr& g : made) {
        std::string name = g->name();
        names.push_back(name.empty() ? Value() : Value(std::move(name)));
    }
    const platform::SharedString attributeKey = platform::SharedString::interned(VEPrismaraPlacesAttributeKey);
    std::map<std::array<uint32_t, 4>, Value> namesOfGroups;
    for (const PlaceLevels& levels : versions) {
        const auto& [poi, city, province, country] = levels.groups;
        link(poi, city);
        link(city, province);
        link(province, country);
        linkCountry(country);
        auto [it, inserted] = namesOfGroups.try_emplace(levels.groups);
        if (inserted) {
            Array list;
            for (uint32_t g : levels.groups)
                if (g != kNoGroup && !names[g].isNull()) list.push_back(names[g]);
            it->second = Value(std::move(list));
        }
        levels.object->setAttributeForKey(it->second, attributeKey);
    }
}

}  // namespace

// ---- Faces ------------------------------------------------------------------

VEMediaGroupPtr VEPrismara31Plugin::facesGroup(VEPrismara31LoadSnapshot& building) {
    const auto start = VEPerfLoggerPrismara31::Clock::now();
    auto faces = std::make_shared<VEMediaGroup>(shared_from_this(), VEPrismaraFacesAlbumTypeIdentifier);
    faces->setName(QNStrings::localizedString("Faces"));
    faces->setIcon(iconForMediaGroupTypeIdentifier(VEPrismaraFacesAlbumTypeIdentifier));
    faces->setID(kFacesGroupID);
    // Built with its objects, none of its own; the host never fetches them.
    faces->setMediaObjects({});

    const QNDatabasePtr& db = building._database;
    // Without Faces.db there is no person table and so no people.
    std::vector<std::shared_ptr<QNFaceName>> people;
    if (std::shared_ptr<ZbEntity> names = db ? db->entityForTable("QNFaceName") : nullptr) {
        if (std::optional<ZbModelSet> found = names->modelsWhere("name IS NOT NULL")) {
            for (const ZbModelPtr& m : *found)
                if (auto person = std::dynamic_pointer_cast<QNFaceName>(m)) people.push_back(std::move(person));
        }
    }
    sortPeople(people);

    // One query for the faces of all people, one for the versions of all their masters.
    const PeopleFaces found = facesOfPeople(db, people, building);
    const platform::SharedString attributeKey = platform::SharedString::interned(VEPrismaraFacesAttributeKey);

    for (const auto& person : people) {
        const std::string name = person->name().value_or("");
        auto child = std::make_shared<VEMediaGroup>(shared_from_this(), VEPrismaraFacesAlbumTypeIdentifier);
        child->setName(name);
        child->setIcon(iconForMediaGroupTypeIdentifier(VEPrismaraFacesAlbumTypeIdentifier));
        child->setID(person->uuid().value_or(""));
        child->setParentID(kFacesGroupID);
        faces->addChildGroup(child);

        // The person's entry for one face index, and an attribute holding
        // that entry alone, made once and shared by the objects they fit.
        struct Entry {
            Value entry, alone;
        };
        const Value nameValue(name);
        std::unordered_map<int64_t, Entry> entryOfIndex;
        std::optional<Entry> entryOfNoIndex;
        auto entryFor = [&](const Value& faceIndex) -> Entry {
            auto make = [&] {
                Value entry(Dictionary{{VENameKey, nameValue}, {"index", faceIndex}, {"faceTileImagePath", Value("")}});
                Value alone(Dictionary{{name, entry}});
                return Entry{std::move(entry), std::move(alone)};
            };
            // Other kinds are not shared: 1.0 and 1 are one key but show apart.
            if (faceIndex.kind() == Value::Kind::Int) {
                auto [it, inserted] = entryOfIndex.try_emplace(faceIndex.longLongValue());
                if (inserted) it->second = make();
                return it->second;
            }
            if (!faceIndex.isNull()) return make();
            if (!entryOfNoIndex) entryOfNoIndex = make();
            return *entryOfNoIndex;
        };

        std::vector<std::string> uuids;
        std::unordered_set<const CatalogueEntry*> inPerson;
        if (auto personFaces = found.facesByKey.find(person->faceKey()); personFaces != found.facesByKey.end()) {
            for (const DetectedFace& face : personFaces->second) {
                const Entry entry = entryFor(face.faceIndex);
                for (uint32_t master : {face.master, face.altMaster}) {
                    found.forEachObjectOfMaster(master, [&](const CatalogueEntry& version) {
                        if (inPerson.insert(&version).second) uuids.push_back(version.first);
                        const VEMediaObjectPtr& object = version.second;
                        // Keyed by name: two people of one name share one entry.
                        Value existing = object->attributeForKey(VEPrismaraFacesAttributeKey);
                        if (!existing.isDictionary()) {
                            object->setAttributeForKey(entry.alone, attributeKey);
                            return;
                        }
                        Dictionary byName = existing.dictionary();
                        byName.set(name, entry.entry);
                        object->setAttributeForKey(Value(std::move(byName)), attributeKey);
                    });
                }
            }
        }
        std::unordered_set<const CatalogueEntry*>().swap(inPerson);
        child->setMediaObjects(mediaObjectsForVersionUuidsSortForAlbum(uuids, nullptr, building));
        addPasteboardAttributesAndKeyPhotoForContainerToGroupKeyPhotoUuid(nullptr, child, person->keyVersionUuid(), building);
    }

    if (auto perf = perfLogger()) perf->recordFacesTime(start);
    addPasteboardAttributesAndKeyPhotoForContainerToGroupKeyPhotoUuid(nullptr, faces, std::nullopt, building);
    return faces;
}

// ---- Places -----------------------------------------------------------------

VEMediaGroupPtr VEPrismara31Plugin::placesGroup(VEPrismara31LoadSnapshot& building) {
    const auto start = VEPerfLoggerPrismara31::Clock::now();
    auto places = std::make_shared<VEMediaGroup>(shared_from_this(), VEPrismaraPlacesAlbumTypeIdentifier);
    places->setName(QNStrings::localizedString(kPlacesGroupID));
    places->setIcon(iconForMediaGroupTypeIdentifier(VEPrismaraPlacesAlbumTypeIdentifier));
    places->setID(kPlacesGroupID);
    // Built with its objects, set at the end.
    places->setMediaObjects({});

    const QNDatabasePtr& db = building._database;
    std::shared_ptr<QNPlaceEntity> placeEntity = db ? db->placeEntity() : nullptr;
    std::shared_ptr<QNPlaceForVersionEntity> linkEntity = db ? db->placeForVersionEntity() : nullptr;

    // Each version's groups, in the order the versions are first met.
    std::vector<PlaceLevels> levels;
    std::vector<VEMediaGroupPtr> made;

    if (placeEntity && linkEntity) {
        // All places with their names in one pass, so that no place asks for its own.
        if (std::optional<ZbModelSet> all = placeEntity->modelsWhere(std::nullopt)) {
            Array objects(all->begin(), all->end());
            QNPlace::prefetchRelationshipsForObjects(ValueSet{Value(QNPlacePlaceNames)}, objects);
        }
        std::unordered_map<int64_t, uint32_t> levelsOfVersion;
        std::unordered_map<int64_t, uint32_t> groupOfPlace;
        // Each group's objects, given to it once all rows are read.
        std::vector<std::vector<VEMediaObjectPtr>> objectsOfGroup;
        // The links in one read, in row order.
        forEachRow(linkEntity->databaseMgr(), "select versionId, placeId from " + linkEntity->tableName() + " order by modelId", Value(), [&](ZbKResultSet& rs) {
            const Value versionId = rs.objectForColumnIndex(0);
            VEMediaObjectPtr object = objectForVersionId(building, versionId);
            if (!object) return;
            auto place = std::dynamic_pointer_cast<QNPlace>(placeEntity->modelForId(rs.objectForColumnIndex(1)));
            if (!place) return;
            const PlaceLevel level = levelForPlaceType(place->type());
            if (level == PlaceLevel::None) return;

            auto [placeGroup, newGroup] = groupOfPlace.try_emplace(static_cast<int64_t>(place->modelId()), static_cast<uint32_t>(made.size()));
            if (newGroup) {
                auto group = std::make_shared<VEMediaGroup>(shared_from_this(), typeIdentifierForLevel(level));
                group->setID(place->uuid().value_or(""));
                group->setName(place->localizedPlaceName().value_or(""));
                group->setIcon(level == PlaceLevel::Country ? iconForCountryPlace(building, place)
                                                             : iconForMediaGroupTypeIdentifier(typeIdentifierForLevel(level)));
                made.push_back(std::move(group));
                objectsOfGroup.emplace_back();
            }
            auto [slot, newVersion] = levelsOfVersion.try_emplace(versionId.longLongValue(), static_cast<uint32_t>(levels.size()));
            if (newVersion) levels.emplace_back();
            PlaceLevels& of = levels[slot->second];
            of.object = object.get();
            of.groups[slotForLevel(level)] = placeGroup->second;
            objectsOfGroup[placeGroup->second].push_back(std::move(object));
        });
        for (size_t i = 0; i < made.size(); ++i) {
            made[i]->setMediaObjects(objectsOfGroup[i]);
            std::vector<VEMediaObjectPtr>().swap(objectsOfGroup[i]);
        }
    }

    linkPlaceGroups(levels, made, places);
    std::vector<PlaceLevels>().swap(levels);

    recursiveSortChildGroupsAndMediaObjectsOfGroupUsingDescriptors(places, {platform::SortDescriptor("name", true)});
    for (const VEMediaGroupPtr& group : made) addPasteboardAttributesAndKeyPhotoForContainerToGroupKeyPhotoUuid(nullptr, group, std::nullopt, building);
    {
        // An object placed in two countries is listed twice.
        std::vector<VEMediaObjectPtr> placed;
        for (const VEMediaGroupPtr& country : places->childGroups()) {
            std::vector<VEMediaObjectPtr> objects = heldObjects(country);
            placed.insert(placed.end(), objects.begin(), objects.end());
        }
        places->setMediaObjects(placed);
    }

    if (auto perf = perfLogger()) perf->recordPlacesTime(start);
    addPasteboardAttributesAndKeyPhotoForContainerToGroupKeyPhotoUuid(nullptr, places, std::nullopt, building);
    return places;
}

std::shared_ptr<VEImage> VEPrismara31Plugin::iconForCountryPlace(VEPrismara31LoadSnapshot& building, const QNPlacePtr& place) {
    const Value& name = place ? englishCountryNames(building).get(place->modelIdAsNumber()) : platform::nullValue();
    const Value& code = name.isString() ? _countryCodesByName.get(name.string()) : platform::nullValue();
    if (code.isString()) {
        const std::string iconName = "country_flag_icon_" + code.string();
        if (std::shared_ptr<VEImage> flag = iconNamed(iconName)) return flag;
        platform::systemLog("Missing icon for name: " + iconName);
    }
    return iconForMediaGroupTypeIdentifier(VEPrismaraPlacesCountryAlbumTypeIdentifier);
}

const platform::ValueDictionary& VEPrismara31Plugin::englishCountryNames(VEPrismara31LoadSnapshot& building) {
    if (!building._englishCountryNames) {
        std::shared_ptr<ZbEntity> names = building._database ? building._database->entityForTable("QNPlaceName") : nullptr;
        std::optional<platform::ValueDictionary> found;
        if (names) {
            found = names->dictionaryForKeyValueDefaultValueWhere("placeId", "description", Value(),
                                                                  "placeId in (select modelId from QNPlace where type=?) and language=?",
                                                                  static_cast<long long>(kQNPlaceTypeCountry), "en");
        }
        building._englishCountryNames = found.value_or(platform::ValueDictionary{});
    }
    return *building._englishCountryNames;
}

void VEPrismara31Plugin::recursiveSortChildGroupsAndMediaObjectsOfGroupUsingDescriptors(const VEMediaGroupPtr& group,
                                                                                        const std::vector<platform::SortDescriptor>& descriptors) {
    SortKeys<VEMediaGroup> groupKeys(descriptors);
    SortKeys<VEMediaObject> objectKeys(descriptors);
    sortTree(group, groupKeys, objectKeys);
}

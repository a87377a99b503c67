#pragma once
// What one load produced, shared by every fetch that started while it was
// current. A load publishes a new snapshot and never changes a published one,
// so a reload never frees what a running fetch still reads.

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "QNDatabase.h"
#include "SharedString.h"
#include "VEMediaGroup.h"
#include "VEMediaObject.h"
#include "ZbRidList.h"

// Version uuids are kept once: the catalogue's keys, the id map's values and
// the objects' IDs share one text. The catalogue is asked with any text.
struct VEPrismara31UuidHash {
    using is_transparent = void;
    size_t operator()(std::string_view text) const noexcept { return std::hash<std::string_view>{}(text); }
    size_t operator()(const platform::SharedString& text) const noexcept { return (*this)(std::string_view(text.str())); }
};
struct VEPrismara31UuidEqual {
    using is_transparent = void;
    static std::string_view view(std::string_view text) { return text; }
    static std::string_view view(const platform::SharedString& text) { return text.str(); }
    template <class A, class B>
    bool operator()(const A& a, const B& b) const noexcept {
        return view(a) == view(b);
    }
};
using VEPrismara31Catalogue = std::unordered_map<platform::SharedString, VEMediaObjectPtr, VEPrismara31UuidHash, VEPrismara31UuidEqual>;

// Version row id to version uuid, sorted by id in one block: the catalogue
// reads its rows in id order, so entries are appended, and a look-up is a
// binary search (a hash map's nodes cost twice the bytes per version).
class VEPrismara31VersionUuids {
public:
    using Entry = std::pair<int64_t, platform::SharedString>;
    using const_iterator = std::vector<Entry>::const_iterator;

    void reserve(size_t n) { m_entries.reserve(n); }
    void clear() { std::vector<Entry>().swap(m_entries); }
    bool empty() const { return m_entries.empty(); }
    size_t size() const { return m_entries.size(); }
    const_iterator begin() const { return m_entries.begin(); }
    const_iterator end() const { return m_entries.end(); }

    const_iterator find(int64_t id) const {
        const_iterator it = lowerBound(id);
        return it != end() && it->first == id ? it : end();
    }
    size_t count(int64_t id) const { return find(id) == end() ? 0 : 1; }
    const platform::SharedString& at(int64_t id) const {
        auto it = find(id);
        if (it == end()) throw std::out_of_range("no uuid for that version id");
        return it->second;
    }
    // Appends when ids come in ascending order, as the catalogue gives them.
    platform::SharedString& operator[](int64_t id) {
        if (m_entries.empty() || m_entries.back().first < id) return m_entries.emplace_back(id, platform::SharedString()).second;
        auto it = m_entries.begin() + (lowerBound(id) - m_entries.cbegin());
        if (it == m_entries.end() || it->first != id) it = m_entries.emplace(it, id, platform::SharedString());
        return it->second;
    }
    void insert_or_assign(int64_t id, platform::SharedString uuid) { (*this)[id] = std::move(uuid); }
    friend bool operator==(const VEPrismara31VersionUuids& a, const VEPrismara31VersionUuids& b) { return a.m_entries == b.m_entries; }

private:
    const_iterator lowerBound(int64_t id) const {
        return std::lower_bound(m_entries.cbegin(), m_entries.cend(), id, [](const Entry& e, int64_t key) { return e.first < key; });
    }
    std::vector<Entry> m_entries;
};

struct VEPrismara31LoadSnapshot {
    // The library this load made, open or not; it closes with the last
    // snapshot that holds it.
    QNDatabasePtr _database;
    // The library's All Photos album joins these with the group tree.

    // Row ids of the versions that qualify for the catalogue.
    std::shared_ptr<const ZbRidList> _versionIdList;
    // Version row id to version uuid, for every version row the catalogue read.
    VEPrismara31VersionUuids _versionUuidForId;
    std::shared_ptr<const ZbRidList> _audioVersionIdList;
    std::shared_ptr<const ZbRidList> _videoVersionIdList;
    std::shared_ptr<const ZbRidList> _imageVersionIdList;
    // Project uuid to the ids of its versions the catalogue read, ascending,
    // when the version rows name their project (`_versionIdsByProjectRead`);
    // else a project's versions come from its row-id index.
    std::unordered_map<std::string, std::vector<int64_t>, VEPrismara31UuidHash, VEPrismara31UuidEqual> _versionIdsByProjectUuid;
    bool _versionIdsByProjectRead = false;
    // The catalogue: version uuid to media object.
    VEPrismara31Catalogue _masterImageList;
    // Whether the catalogue has been built (it may be empty when built).
    bool _masterImageListBuilt = false;
    // Place row id to English country name; read on first use, gone with the catalogue.
    std::optional<platform::ValueDictionary> _englishCountryNames;
    // The groups of every project of the tree, in build order.
    std::vector<VEMediaGroupPtr> _allProjectGroups;
};
using VEPrismara31LoadSnapshotPtr = std::shared_ptr<const VEPrismara31LoadSnapshot>;

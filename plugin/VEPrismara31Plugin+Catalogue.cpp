// The media-object catalogue: one media object for every version the library
// shows that has an up-to-date preview, built once per load from a fixed
// number of bulk reads. Rows are read straight from result sets into plain
// values; the only records made are the projects.

#include <algorithm>
#include <iterator>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <typeinfo>
#include <unordered_map>
#include <utility>
#include <vector>

#include "DateTime.h"
#include "Geometry.h"
#include "QNDatabase.h"
#include "QNFolder.h"
#include "QNFolderEntity.h"
#include "QNImageProxyState.h"
#include "QNImageProxyStateEntity.h"
#include "QNIptcPropertyEntity.h"
#include "QNKeywordEntity.h"
#include "QNKeywordForVersionEntity.h"
#include "QNMaster.h"
#include "QNMasterEntity.h"
#include "QNSchemaVersions.h"
#include "QNUniqueStringEntity.h"
#include "QNVersionEntity.h"
#include "Strings.h"
#include "VEHostConstants.h"
#include "VELogger.h"
#include "VEPrismara31Plugin.h"
#include "VEPrismara31ForEachRow.h"
#include "ZbKPreparedSql.h"
#include "ZbKResultSet.h"
#include "ZbRidIndex.h"
#include "ZbRidList.h"
#include "QNRatingIndex.h"

using platform::Array;
using platform::Date;
using platform::Dictionary;
using platform::Value;

namespace {

constexpr const char* kSender = "VEPrismara31Plugin";
constexpr const char* kBuildName = "-[VEPrismara31Plugin masterImageList]";
constexpr uint32_t kCatalogueLogMask = 256;
constexpr int kMediaSourceType = 0x102;
// Zero is deliberately outside these values: mediaKindForRow returns 0 for a master of no known
// kind, and catalogueVersionRow then makes no object for the row.
constexpr int kImageMediaType = 2, kAudioMediaType = 1, kMovieMediaType = 3;
// Source-property keys of the library's own.
constexpr const char* kFileNameKey = "fileName";
constexpr const char* kStackUuidKey = "stackUuid";
constexpr const char* kIDKey = "ID";
constexpr const char* kProjectDateKey = "projectDate";
constexpr const char* kKeywordNamesAsStringKey = "keywordNamesAsString";
constexpr const char* kIptcCaptionKey = "Caption/Abstract";
constexpr const char* kKeywordSeparator = ", ";

using Clock = VEPerfLoggerPrismara31::Clock;

// A column without text becomes a null Value, while an empty text stays an empty string. The
// difference lasts to the end of the build, because finishObject leaves out a source property only
// when its value is null.
Value textValue(ZbKResultSet& rs, int64_t column) {
    std::optional<std::string_view> text = rs.textForColumnIndex(column);
    return text ? Value(std::string(*text)) : Value();
}

// Rows keyed by version id, read in any order, then walked in ascending id
// order beside the version rows; of several rows of one id the last counts.
template <class T>
class ByVersionId {
public:
    void reserve(size_t n) { m_rows.reserve(n); }
    void add(int64_t id, T value) { m_rows.emplace_back(id, std::move(value)); }
    // Sorts by id and keeps the last row of each id; no room is kept spare.
    void finish() {
        // The sort has to be stable: rows of one id stay in reading order, and that is what makes
        // "the last counts" true below. Rows (5,a), (3,b), (5,c) sort to (3,b), (5,a), (5,c) and
        // are cut down to (3,b), (5,c).
        std::stable_sort(m_rows.begin(), m_rows.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        size_t kept = 0;
        for (size_t i = 0; i < m_rows.size(); ++i) {
            if (i + 1 < m_rows.size() && m_rows[i + 1].first == m_rows[i].first) continue;
            // A row already in its place is left alone, so no value is ever moved onto itself.
            if (kept != i) m_rows[kept] = std::move(m_rows[i]);
            ++kept;
        }
        m_rows.resize(kept);
        m_rows.shrink_to_fit();
    }
    std::vector<std::pair<int64_t, T>>& rows() { return m_rows; }
    // The row of `id`; ids are asked in ascending order.
    T* find(int64_t id) {
        while (m_next < m_rows.size() && m_rows[m_next].first < id) ++m_next;
        // The cursor stays on a match, so the same id may be asked again and gives the same row.
        // An id below one already asked for gives null even if it has a row, since the cursor
        // never goes back. The pointer reaches into m_rows and lets the caller change the value in
        // place.
        return m_next < m_rows.size() && m_rows[m_next].first == id ? &m_rows[m_next].second : nullptr;
    }

private:
    std::vector<std::pair<int64_t, T>> m_rows;
    // Moves forward only and is not reset by finish(), so one filled instance serves a single
    // ascending walk.
    size_t m_next = 0;
};

// A preview row: its path a span of the build's one path buffer, so that
// a row costs no string of its own.
struct Preview {
    // Marks a row without a path by its length, because a length of 0 is a real, empty path and
    // hasPath() accepts it.
    static constexpr uint32_t kNoPath = UINT32_MAX;
    uint32_t pathStart = 0, pathLength = kNoPath;
    std::optional<Date> changeDate;
    bool hasPath() const { return pathLength != kNoPath; }
};

// The keyword ids of each version, in the order of the link rows, each once.
class KeywordLinks {
public:
    void add(int64_t versionId, int64_t keywordId) { m_links.emplace_back(versionId, keywordId); }
    void finish() {
        // Sorting by version alone, and stably, keeps the keywords of one version in the order
        // their link rows were read, which is the order they get in the object's keyword list.
        std::stable_sort(m_links.begin(), m_links.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    }
    // Ids are asked in ascending order.
    template <class F>
    void forEachKeyword(int64_t versionId, F&& f) {
        while (m_next < m_links.size() && m_links[m_next].first < versionId) ++m_next;
        // Start of this version's run, so that the duplicate check looks back no further than its
        // own links. Links (7,4), (7,9), (7,4) call f with 4 and then 9. The check is quadratic in
        // the run length. The cursor ends past the run, so unlike ByVersionId::find a second
        // request for the same id yields nothing.
        const size_t first = m_next;
        for (; m_next < m_links.size() && m_links[m_next].first == versionId; ++m_next) {
            const int64_t keyword = m_links[m_next].second;
            bool seen = false;
            for (size_t i = first; i < m_next && !seen; ++i) seen = m_links[i].second == keyword;
            if (!seen) f(keyword);
        }
    }

private:
    std::vector<std::pair<int64_t, int64_t>> m_links;
    size_t m_next = 0;
};

// Shared by every version of the project through a pointer. A null display name adds no keyword,
// and a missing date leaves the project date property out.
struct ProjectInfo {
    Value displayName;
    std::optional<Date> firstImageDate;
};

// What a movie's object takes from its master.
struct MovieMaster {
    // Without a value the object gets no original path. A null duration is treated differently:
    // finishObject writes it as 0 as long as the master itself was found.
    std::optional<std::string> path;
    Value duration;
};

// What one catalogued version's media object carries.
struct ObjectData {
    VEMediaObjectPtr object;
    int mediaType = 0;
    Value mediaTypeName;
    Value uuid, name, fileName, stackUuid, caption, latitude, longitude, flagged, rating;
    Value previewPath, thumbnailPath;
    // Both dates start at the distant past and keep that value when the row has none, so the two
    // date properties are present on every finished object.
    Date modificationDate = platform::kDistantPast;
    Date imageDate = platform::kDistantPast;
    Value sizeText, sizeAttribute;
    // Points into m_projects. An unordered_map does not move its elements when it grows, so the
    // pointer holds while later projects are added, but it must not outlive the build.
    const ProjectInfo* project = nullptr;
    Array keywords;
    // This and masterId are filled for movies only; finishMovies uses them to find the master
    // after the version rows have been read.
    std::string masterUuid;
    int64_t masterId = 0;
};

// Maps keyed by text that are asked with views, without making a string.
struct TextHash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};
// Lookup by view needs both halves: the transparent hash and the transparent std::equal_to<>. The
// standard guarantees that a string and a view of the same characters hash alike, so a key stored
// as a string is found by a view.
template <class V>
using TextMap = std::unordered_map<std::string, V, TextHash, std::equal_to<>>;

// Compares whole components, so "a/../b" is refused while "a..b/c" passes. The loop also runs when
// start equals the size, which covers the component after a trailing slash and the empty path.
bool hasParentComponent(std::string_view path) {
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string_view::npos) end = path.size();
        if (path.substr(start, end - start) == "..") return true;
        start = end + 1;
    }
    return false;
}

// Good for one run() only: the lookup tables are read first, then the version rows pass by in
// ascending id order while forward-only cursors keep step with them. Movies wait in m_movies until
// their masters are read together. Results go straight into the snapshot being built; the rest is
// dropped with this object.
class CatalogueBuild {
public:
    CatalogueBuild(VEPrismara31Plugin& plugin, VEPrismara31LoadSnapshot& building)
        : m_plugin(plugin), m_building(building), m_db(building._database), m_perf(plugin.perfLogger()) {}

    void run();

private:
    using Phase = void (VEPerfLoggerPrismara31::*)(VEPerfLoggerPrismara31::TimePoint);
    // The perf logger is optional; without one the phases run the same and nothing is recorded.
    void record(Phase phase, VEPerfLoggerPrismara31::TimePoint start) const {
        if (m_perf) ((*m_perf).*phase)(start);
    }
    // " where [prefix and] column in (#?)" with the list appended to `args`,
    // or only the prefix when the table is read whole.
    std::string restrict(const std::string& column, const std::string& prefix, Array& args) const;
    // When tables are read whole, the rows include versions that do not qualify, and this test
    // drops them. When the query was already restricted to the list, it lets each row through
    // without a lookup.
    bool keeps(int64_t id) const { return !m_whole || m_ids->isSet(static_cast<uint64_t>(id)); }

    std::shared_ptr<ZbRidList> qualifyingVersions();
    void readPreviews();
    void readCaptions();
    void readMasterKinds();
    void readKeywords();
    void readProjects();
    // The catalogued versions' media-type lists, filled row by row.
    struct KindLists {
        std::shared_ptr<ZbRidList> images, audio, movies;
    };
    void iterateVersions();
    std::string versionSelect(bool withProject, Array& args) const;
    int mediaKindForRow(ZbKResultSet& rs, int64_t masterId) const;
    void readVersionColumns(ObjectData& d, ZbKResultSet& rs, int64_t id, bool withProject);
    void catalogueVersionRow(ZbKResultSet& rs, bool withProject, KindLists& lists);
    void addToProject(ZbKResultSet& rs, int64_t id);
    const ProjectInfo* projectForUuid(std::string_view uuid);
    std::pair<Value, Value> sizeValues(double width, double height);
    void finishMovies();
    void finishObject(ObjectData& d, const MovieMaster* master);

    VEPrismara31Plugin& m_plugin;
    VEPrismara31LoadSnapshot& m_building;
    QNDatabasePtr m_db;
    VEPerfLoggerPrismara31Ptr m_perf;
    std::shared_ptr<ZbRidList> m_ids;
    // Set in run() before the first read, because restrict(), keeps() and versionSelect() all
    // depend on it and have to agree: a query without the id list is correct only if its rows are
    // then tested with keeps().
    bool m_whole = false;
    int64_t m_minor = 0;

    ByVersionId<Preview> m_previews;
    // Previews refer to this buffer by offset, not by pointer, so it may reallocate while it grows
    // and when it is shrunk.
    std::string m_previewPaths;
    // Ask only for a preview with hasPath(): for the kNoPath length substr would return everything
    // up to the end of the buffer. The view is valid only while the buffer stays unchanged, which
    // holds once readPreviews is done.
    std::string_view previewPath(const Preview& p) const { return std::string_view(m_previewPaths).substr(p.pathStart, p.pathLength); }
    std::string m_previewRoot;
    ByVersionId<Value> m_captions;
    std::string m_audioThumbnailPath;
    std::shared_ptr<VEImage> m_audioIcon;
    // Chooses how mediaKindForRow works: true means the three master lists are set and are asked
    // by master id, false means m_kindByMasterUuid is asked by uuid.
    bool m_kindsById = false;
    std::shared_ptr<ZbRidList> m_imageMasters, m_audioMasters, m_movieMasters;
    TextMap<int> m_kindByMasterUuid;
    KeywordLinks m_keywordLinks;
    std::unordered_map<int64_t, Value> m_keywordNames;
    bool m_foldersLoaded = false;
    // An empty optional records a uuid for which no project was found, so that it is not looked up
    // again for each of its versions.
    TextMap<std::optional<ProjectInfo>> m_projects;
    std::vector<ObjectData> m_movies;
    const Value m_imageName{"Image"}, m_audioName{"Audio"}, m_movieName{"Movie"};
    platform::SharedString m_pluginIdentifier;
    // The source-property key sequences met so far, by the keys present.
    std::unordered_map<uint32_t, VEPropertyList::KeysPtr> m_keySequences;
    // Size texts and values met so far, shared by the objects of that size.
    std::vector<std::pair<platform::Size, std::pair<Value, Value>>> m_sizes;
};

// With column "p.versionId" and prefix "p.propertyKey=?" this gives " where p.propertyKey=? and
// p.versionId in (#?)", or " where p.propertyKey=?" when the table is read whole. The caller must
// have put the prefix's arguments into args beforehand, since the id list is appended behind them
// to match the order of the placeholders.
std::string CatalogueBuild::restrict(const std::string& column, const std::string& prefix, Array& args) const {
    if (m_whole) return prefix.empty() ? std::string() : " where " + prefix;
    args.push_back(Value(m_ids));
    return " where " + (prefix.empty() ? std::string() : prefix + " and ") + column + " in (#?)";
}

// Starts from the versions the rating index lists for 0 or more, takes away those in the trash and
// those with blank masters, and keeps what has an up-to-date full-size preview. With 1, 2, 3 and 4
// rated, 2 in the trash, 3 blank and previews for 1 and 2, only 1 remains. A missing rating index
// gives an empty list.
std::shared_ptr<ZbRidList> CatalogueBuild::qualifyingVersions() {
    const auto start = Clock::now();
    std::shared_ptr<QNRatingIndex> rating = m_db->ratingIndex();
    std::shared_ptr<ZbRidList> rated = rating ? rating->indexForRatingOrMore(0) : nullptr;
    // Copied because the steps below change the list in place, and the one from the rating index
    // must not be altered by them.
    std::shared_ptr<ZbRidList> ids = rated ? rated->copy() : std::make_shared<ZbRidList>();
    if (std::shared_ptr<ZbRidList> trash = m_db->versionIdsInTrash()) ids->diffRids(trash.get());
    if (std::shared_ptr<ZbRidList> blank = rating ? rating->blankMasterVersionIds() : nullptr) ids->diffRids(blank.get());
    record(&VEPerfLoggerPrismara31::recordVersionIdsPassingFilterTime, start);

    std::shared_ptr<QNImageProxyStateEntity> proxies = m_db->imageProxyStateEntity();
    std::shared_ptr<ZbRidList> upToDate;
    // The row-id index is preferred. Where the entity has none for this field, the version ids are
    // selected from the table by the same flag.
    if (std::shared_ptr<ZbRidIndex> index = proxies ? proxies->ridIndexForFieldName("fullSizePreviewUpToDate") : nullptr) {
        upToDate = index->indexForBoolValue(true);
    } else if (proxies) {
        upToDate = proxies->selectDistinctListWhere("versionId", std::string("fullSizePreviewUpToDate=?"), gQNTrue());
    }
    // Without a list of up-to-date previews nothing can be shown to qualify, so the result is
    // emptied rather than left unfiltered.
    if (upToDate) ids->andRids(upToDate.get());
    else ids->empty();
    return ids;
}

void CatalogueBuild::readPreviews() {
    const auto start = Clock::now();
    if (std::shared_ptr<QNImageProxyStateEntity> proxies = m_db->imageProxyStateEntity()) {
        Array args;
        const std::string where = restrict("versionId", "", args);
        m_previews.reserve(m_ids->count());
        forEachRow(proxies->databaseMgr(), "select versionId, fullSizePreviewPath, fullSizePreviewChangeDate from " + proxies->tableName() + where,
                   Value(std::move(args)), [&](ZbKResultSet& rs) {
                       const int64_t id = rs.longLongForColumnIndex(0);
                       if (!keeps(id)) return;
                       std::optional<std::string_view> path = rs.textForColumnIndex(1);
                       Preview preview;
                       preview.changeDate = rs.dateForColumnIndex(2);
                       // Spans are 32-bit: paths past 4 GiB in all are left out.
                       if (path && m_previewPaths.size() + path->size() < Preview::kNoPath) {
                           // The start is the buffer's size before the append, so the order of
                           // these three lines matters. After "a/b.jpg" (7 bytes), "c.jpg" gets
                           // start 7 and length 5.
                           preview.pathStart = static_cast<uint32_t>(m_previewPaths.size());
                           preview.pathLength = static_cast<uint32_t>(path->size());
                           m_previewPaths.append(*path);
                       }
                       // A row without a path is added too. As the last row of an id counts, such
                       // a row replaces an earlier one that had a path, and the version then gets
                       // no object.
                       m_previews.add(id, preview);
                   });
    }
    // Has to run even if nothing was read and before the first find(), which relies on sorted rows
    // with one row per id.
    m_previews.finish();
    m_previewPaths.shrink_to_fit();
    m_previewRoot = platform::appendingPathComponent(m_db->libraryPath(), "Previews");
    record(&VEPerfLoggerPrismara31::recordPreviewPathLookupTime, start);
}

void CatalogueBuild::readCaptions() {
    const auto start = Clock::now();
    std::shared_ptr<QNIptcPropertyEntity> iptc = m_db->iptcPropertyEntity();
    std::shared_ptr<QNUniqueStringEntity> strings = m_db->uniqueStringEntity();
    // Both tables live in one file: each caption row is joined with its text
    // there, rather than caching the texts first and looking each one up.
    if (iptc && strings && iptc->databaseMgr() == strings->databaseMgr()) {
        // The property key goes in first because its placeholder comes first in the where clause;
        // restrict() appends the id list after it.
        Array args{Value(kIptcCaptionKey)};
        const std::string where = restrict("p.versionId", "p.propertyKey=?", args);
        forEachRow(iptc->databaseMgr(),
                   "select p.versionId, s.stringProperty from " + iptc->tableName() + " p join " + strings->tableName() + " s on s.modelId=p.stringId" + where,
                   Value(std::move(args)), [&](ZbKResultSet& rs) {
                       const int64_t id = rs.longLongForColumnIndex(0);
                       if (!keeps(id)) return;
                       // Rows without text are not added, so, unlike in readPreviews, they cannot
                       // displace an earlier caption of the same version.
                       if (Value text = textValue(rs, 1); !text.isNull()) m_captions.add(id, std::move(text));
                   });
    }
    m_captions.finish();
    record(&VEPerfLoggerPrismara31::recordCaptionLookupTime, start);
}

// Prepares the answer to one question, whether a master is an image, audio or a movie, in one of
// two forms. Masters of any other type appear in neither, so their versions get no object.
void CatalogueBuild::readMasterKinds() {
    const auto start = Clock::now();
    m_audioThumbnailPath = m_plugin.pluginBundle().pathForResourceOfType("Audio-512x512", "tiff");
    std::shared_ptr<QNMasterEntity> masters = m_db->masterEntity();
    // The row-id index lists from the schema that has them; else (and when
    // the index is missing) the master uuids of each kind.
    std::shared_ptr<ZbRidIndex> index =
        masters && m_minor >= kSchemaChange_QNImageProxyStateRidIndexes ? masters->ridIndexForFieldName("type") : nullptr;
    if (index) {
        m_kindsById = true;
        auto listFor = [&](const char* type) {
            std::shared_ptr<ZbRidList> list = index->indexForValue(Value(type));
            // An empty list stands in for a missing one, so mediaKindForRow can ask all three
            // lists without testing for null.
            return list ? list : std::make_shared<ZbRidList>();
        };
        m_imageMasters = listFor(QNImageFileType);
        m_audioMasters = listFor(QNAudioFileType);
        m_movieMasters = listFor(QNVideoFileType);
    } else if (masters) {
        forEachRow(masters->databaseMgr(), "select type, uuid from " + masters->tableName(), Value(), [&](ZbKResultSet& rs) {
            std::optional<std::string_view> type = rs.textForColumnIndex(0), uuid = rs.textForColumnIndex(1);
            if (!type || !uuid) return;
            const int kind = *type == QNImageFileType   ? kImageMediaType
                             : *type == QNAudioFileType ? kAudioMediaType
                             : *type == QNVideoFileType ? kMovieMediaType
                                                        : 0;
            // emplace keeps the first row if a uuid occurs twice.
            if (kind) m_kindByMasterUuid.emplace(std::string(*uuid), kind);
        });
    }
    record(&VEPerfLoggerPrismara31::recordGetRidIndexesTime, start);
}

void CatalogueBuild::readKeywords() {
    const auto start = Clock::now();
    if (std::shared_ptr<QNKeywordForVersionEntity> links = m_db->keywordForVersionEntity()) {
        // Read without the id list. Links of versions that do not qualify do no harm:
        // forEachKeyword steps over them as it moves up to the next id asked for.
        forEachRow(links->databaseMgr(), "select versionId, keywordId from " + links->tableName(), Value(), [&](ZbKResultSet& rs) {
            // Read as Values so that a null id can be told from a real one; a link with either
            // side null is dropped.
            Value version = rs.intNumberForColumnIndex(0), keyword = rs.intNumberForColumnIndex(1);
            if (!version.isNull() && !keyword.isNull()) m_keywordLinks.add(version.longLongValue(), keyword.longLongValue());
        });
    }
    m_keywordLinks.finish();
    if (std::shared_ptr<QNKeywordEntity> keywords = m_db->keywordEntity()) {
        forEachRow(keywords->databaseMgr(), "select modelId, name from " + keywords->tableName(), Value(), [&](ZbKResultSet& rs) {
            if (Value name = textValue(rs, 1); !name.isNull()) m_keywordNames[rs.longLongForColumnIndex(0)] = std::move(name);
        });
    }
    record(&VEPerfLoggerPrismara31::recordKeywordPrefetchTime, start);
}

// Called by iterateVersions before the version rows are opened, because projectForUuid asks each
// folder for its image date range while those rows are being read.
void CatalogueBuild::readProjects() {
    const auto start = Clock::now();
    // Older libraries keep no project on the version: nothing to prefetch.
    if (m_minor >= kSchemaChange_QNVersionMasterId) {
        if (std::optional<ZbModelSet> projects = QNFolder::foldersFromDatabaseWithFolderType(m_db, 2)) {
            ZbModelArray list(projects->begin(), projects->end());
            QNFolder::prefetchImageDateRangesForProjects(list);
        }
    }
    record(&VEPerfLoggerPrismara31::recordProjectDatePrefetchTime, start);
}

// Returns null for a uuid without a folder. The first call for each uuid does the lookup, and
// later ones are answered from m_projects, misses included.
const ProjectInfo* CatalogueBuild::projectForUuid(std::string_view uuid) {
    auto found = m_projects.find(uuid);
    if (found != m_projects.end()) return found->second ? &*found->second : nullptr;
    std::shared_ptr<QNFolderEntity> folders = m_db->folderEntity();
    if (folders && !m_foldersLoaded) {
        // Loads all folder models with one request so that the lookup by uuid below can be
        // answered from the entity's cache. The flag is set whatever the outcome, so this is tried
        // once per build.
        if (!folders->allModelsLoaded()) (void)folders->modelsWhereArgs(std::nullopt, Value(Array{}));
        m_foldersLoaded = true;
    }
    std::optional<ProjectInfo> info;
    if (auto folder = folders ? std::dynamic_pointer_cast<QNFolder>(folders->cachedModelForUuid(std::string(uuid))) : nullptr) {
        info.emplace();
        if (std::optional<std::string> name = folder->displayName()) info->displayName = Value(std::move(*name));
        // The first element of the range is taken as the project's date; a missing or empty range
        // leaves it unset.
        if (std::optional<std::vector<Date>> range = folder->imageDateRangeForProject(); range && !range->empty()) info->firstImageDate = range->front();
    }
    auto& slot = m_projects[std::string(uuid)];
    slot = std::move(info);
    return slot ? &*slot : nullptr;
}

// Returns the text and the attribute value for one size. Objects of equal size share both, which
// saves memory where many pictures have the same dimensions. The search is linear, but over at
// most 64 entries; a size first met after that gets fresh values each time.
std::pair<Value, Value> CatalogueBuild::sizeValues(double width, double height) {
    const platform::Size size{width, height};
    for (const auto& [known, values] : m_sizes)
        if (known == size) return values;
    std::pair<Value, Value> values{Value(platform::stringFromSize(size)), Value(std::make_shared<platform::SizeValue>(size))};
    // A library of many sizes keeps only the first few shared.
    if (m_sizes.size() < 64) m_sizes.emplace_back(size, values);
    return values;
}

std::string CatalogueBuild::versionSelect(bool withProject, Array& args) const {
    std::shared_ptr<QNVersionEntity> versions = m_db->versionEntity();
    // The row readers address these columns by position: 0 is uuid, 1 modelId, 5 imageDate, 6
    // masterUuid, 11 and 12 the dimensions. Reordering them or inserting one in the middle shifts
    // every index used in readVersionColumns, catalogueVersionRow, mediaKindForRow and
    // addToProject.
    std::string columns = "uuid, modelId, name, fileName, stackUuid, imageDate, masterUuid, exifLatitude, exifLongitude, isFlagged, mainRating, "
                          "processedWidth, processedHeight";
    // These become columns 13 and 14. They exist only from the schema that has a master id on the
    // version, so they may be read only where withProject is true.
    if (withProject) columns += ", masterId, projectUuid";
    std::string where;
    if (m_whole) {
        where = " where modelId between ? and ?";
        // Even a whole read is bounded by the first and last qualifying id. Ids in between that do
        // not qualify still come back and are dropped by keeps().
        args = Array{Value(static_cast<long long>(m_ids->firstRid())), Value(static_cast<long long>(m_ids->lastRid()))};
    } else {
        where = restrict("modelId", "", args);
    }
    // The order is essential, not cosmetic: m_previews, m_captions and m_keywordLinks are walked
    // by cursors that only go forward. With unordered rows, versions would silently lose their
    // preview, and with it their object, or their caption and keywords.
    return "select " + columns + " from " + versions->tableName() + where + " order by modelId";
}

int CatalogueBuild::mediaKindForRow(ZbKResultSet& rs, int64_t masterId) const {
    if (m_kindsById) {
        const auto master = static_cast<uint64_t>(masterId);
        // The lists are asked in a fixed order, image, audio, movie, and the first that holds the
        // master decides; 0 means none does.
        return m_imageMasters->isSet(master) ? kImageMediaType : m_audioMasters->isSet(master) ? kAudioMediaType
                                                               : m_movieMasters->isSet(master) ? kMovieMediaType : 0;
    }
    if (std::optional<std::string_view> masterUuid = rs.textForColumnIndex(6)) {
        auto found = m_kindByMasterUuid.find(*masterUuid);
        return found == m_kindByMasterUuid.end() ? 0 : found->second;
    }
    return 0;
}

void CatalogueBuild::readVersionColumns(ObjectData& d, ZbKResultSet& rs, int64_t id, bool withProject) {
    d.name = textValue(rs, 2);
    d.fileName = textValue(rs, 3);
    d.stackUuid = textValue(rs, 4);
    if (std::optional<Date> date = rs.dateForColumnIndex(5)) d.imageDate = *date;
    d.latitude = rs.doubleNumberForColumnIndex(7);
    d.longitude = rs.doubleNumberForColumnIndex(8);
    d.flagged = rs.numberForColumnIndex(9);
    d.rating = rs.numberForColumnIndex(10);
    std::tie(d.sizeText, d.sizeAttribute) = sizeValues(rs.doubleForColumnIndex(11), rs.doubleForColumnIndex(12));
    // Captions exist only for some versions; where none is found the value stays null and the
    // property is left out.
    if (Value* caption = m_captions.find(id)) d.caption = *caption;
    if (withProject) {
        if (std::optional<std::string_view> projectUuid = rs.textForColumnIndex(14)) d.project = projectForUuid(*projectUuid);
    }
    // A link whose keyword has no name in m_keywordNames is skipped.
    m_keywordLinks.forEachKeyword(id, [&](int64_t keyword) {
        auto name = m_keywordNames.find(keyword);
        if (name != m_keywordNames.end()) d.keywords.push_back(name->second);
    });
    // The project's name is appended as one more keyword, after the version's own, so it also ends
    // up in the joined keyword text.
    if (d.project && !d.project->displayName.isNull()) d.keywords.push_back(d.project->displayName);
}

// The projects' objects are picked from these lists, which the rows give
// anyway, rather than from the project row-id index: decoded, its sparse
// lists cost some 140 bytes per version.
void CatalogueBuild::addToProject(ZbKResultSet& rs, int64_t id) {
    std::optional<std::string_view> project = rs.textForColumnIndex(14);
    if (!project) return;
    auto& byProject = m_building._versionIdsByProjectUuid;
    auto found = byProject.find(*project);
    // A string for the key is made only when a project is met for the first time.
    if (found == byProject.end()) found = byProject.emplace(std::string(*project), std::vector<int64_t>()).first;
    found->second.push_back(id);
}

// Takes one version row to a media object, or drops it. The id-to-uuid map and the project lists
// are filled before the preview and kind are checked, so they can name versions that have no
// object in the catalogue. Images and audio are finished here; movies are only begun and handed to
// finishMovies.
void CatalogueBuild::catalogueVersionRow(ZbKResultSet& rs, bool withProject, KindLists& lists) {
    const int64_t id = rs.longLongForColumnIndex(1);
    std::optional<std::string_view> uuidText = rs.textForColumnIndex(0);
    // The id is tested for null separately because the plain integer read above cannot show that
    // the column had no value.
    if (!uuidText || uuidText->empty() || rs.intNumberForColumnIndex(1).isNull() || !keeps(id)) return;
    // One text for the id map, the catalogue's key, the object's ID and its "ID" property.
    const Value uuidValue{std::string(*uuidText)};
    const platform::SharedString uuid = uuidValue.sharedString();
    m_building._versionUuidForId.insert_or_assign(id, uuid);
    if (withProject) addToProject(rs, id);
    Preview* preview = m_previews.find(id);
    if (!preview || !preview->hasPath()) return;
    const std::string_view relativePreviewPath = previewPath(*preview);
    // The path comes from the database and is appended to the previews folder. A ".." component
    // could lead out of that folder, so such a version is logged and gets no object.
    if (hasParentComponent(relativePreviewPath)) {
        VELogDef(std::string(kBuildName) + ": skipped version " + uuid.str() + ", whose preview path leaves the previews folder: " + std::string(relativePreviewPath),
                 kCatalogueLogMask, kSender);
        return;
    }
    auto& catalogue = m_building._masterImageList;
    ObjectData d;
    // An exception costs only the version being read; it is logged and the iteration goes on with
    // the next row.
    try {
        d.uuid = uuidValue;
        std::optional<std::string> previewPath = platform::appendingPathComponent(m_previewRoot, relativePreviewPath);
        std::optional<std::string> thumbnailPath = QNImageProxyState::thumbnailPreviewPathFromFullSizePreviewPath(previewPath);

        // Below the schema with master ids the column is not in the select, and 0 stands for "not
        // known". finishMovies then finds the master by uuid.
        const int64_t masterId = withProject ? rs.longLongForColumnIndex(13) : 0;
        const int kind = mediaKindForRow(rs, masterId);
        if (!kind) return;
        d.mediaType = kind;
        if (kind == kImageMediaType) {
            d.mediaTypeName = m_imageName;
            lists.images->setRid(static_cast<uint64_t>(id));
        } else if (kind == kAudioMediaType) {
            d.mediaTypeName = m_audioName;
            lists.audio->setRid(static_cast<uint64_t>(id));
            // Audio shows the plug-in's own thumbnail in place of the one derived from the preview
            // path; an empty resource path leaves the thumbnail out.
            thumbnailPath = m_audioThumbnailPath.empty() ? std::nullopt : std::optional<std::string>(m_audioThumbnailPath);
        } else {
            d.mediaTypeName = m_movieName;
            lists.movies->setRid(static_cast<uint64_t>(id));
            d.masterId = masterId;
            if (std::optional<std::string_view> masterUuid = rs.textForColumnIndex(6)) d.masterUuid = *masterUuid;
        }
        readVersionColumns(d, rs, id, withProject);
        // Moved only here, after the thumbnail path has been derived from it.
        d.previewPath = Value(std::move(*previewPath));
        d.thumbnailPath = thumbnailPath ? Value(std::move(*thumbnailPath)) : Value();
        if (preview->changeDate) d.modificationDate = *preview->changeDate;

        d.object = std::make_shared<VEMediaObject>(kind, d.name.sharedString());
        if (kind == kMovieMediaType) {
            // Finished once the movies' masters are read, all together.
            catalogue.insert_or_assign(uuid, d.object);
            // The catalogue and this entry share one object, so what finishMovies fills in later
            // shows up in the catalogue without another insert. The insert has to come first
            // because d is moved away here.
            m_movies.push_back(std::move(d));
            return;
        }
        finishObject(d, nullptr);
        // Stored only once finished, so an exception in finishObject leaves no half-filled image
        // or audio object behind. Movies are stored earlier and are erased by finishMovies if they
        // fail.
        catalogue.insert_or_assign(uuid, std::move(d.object));
    } catch (const std::exception& e) {
        VELogDef(std::string(kBuildName) + ": Caught exception: " + typeid(e).name() + "\nreason: " + e.what() + "\nuserInfo: (null)\ncallStackSymbols: (null)\nversionData: " + uuid.str(),
                 kCatalogueLogMask, kSender);
    }
}

void CatalogueBuild::iterateVersions() {
    const auto start = Clock::now();
    std::shared_ptr<QNVersionEntity> versions = m_db->versionEntity();
    const bool withProject = m_minor >= kSchemaChange_QNVersionMasterId;
    Array args;
    const std::string select = versions ? versionSelect(withProject, args) : std::string();
    KindLists lists{std::make_shared<ZbRidList>(), std::make_shared<ZbRidList>(), std::make_shared<ZbRidList>()};
    // Made once here so that all objects share one identifier text.
    m_pluginIdentifier = platform::SharedString(m_plugin.pluginIdentifier());
    record(&VEPerfLoggerPrismara31::recordSetupVersionIteratorTime, start);
    readProjects();

    const auto iterationStart = Clock::now();
    // The number of qualifying versions is an upper limit, as rows without a usable preview or
    // known kind add no object.
    m_building._masterImageList.reserve(m_ids->count());
    m_building._versionUuidForId.reserve(m_ids->count());
    if (versions) {
        forEachRow(versions->databaseMgr(), select, Value(std::move(args)), [&](ZbKResultSet& rs) { catalogueVersionRow(rs, withProject, lists); });
        // Tells an empty project map that was really read from one that could not be, as in older
        // schemas without the project column.
        m_building._versionIdsByProjectRead = withProject;
        // As the index gives them: ascending, each id once (rows come by id; a
        // table whose ids are not its row ids may repeat or reorder them).
        for (auto& [project, ids] : m_building._versionIdsByProjectUuid) {
            // Sorting is skipped in the usual case where the ids already ascend. It must precede
            // the next line, since std::unique removes only neighbouring duplicates.
            if (!std::is_sorted(ids.begin(), ids.end())) std::sort(ids.begin(), ids.end());
            ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
        }
    }
    // Runs after the version rows are done, when every movie is known and the masters can be read
    // in a few bulk queries.
    finishMovies();
    m_building._imageVersionIdList = std::move(lists.images);
    m_building._audioVersionIdList = std::move(lists.audio);
    m_building._videoVersionIdList = std::move(lists.movies);
    record(&VEPerfLoggerPrismara31::recordVersionIterationTime, iterationStart);
}

// Looks masters up in two passes, first by the ids the versions name, then by uuid for those still
// missing, and completes every waiting movie. A movie whose master is not found is completed all
// the same, without duration and original path.
void CatalogueBuild::finishMovies() {
    if (m_movies.empty()) return;
    std::shared_ptr<QNMasterEntity> masters = m_db->masterEntity();
    // Masters are matched by uuid. Only the columns a movie's object needs
    // are read; no master record is made.
    TextMap<MovieMaster> byUuid;
    auto read = [&](const std::string& where, Array args, const ZbRidList* keep) {
        struct Row {
            std::string uuid;
            std::optional<std::string> imagePath, volumeUuid;
            bool isReference = false;
            Value duration;
        };
        std::vector<Row> rows;
        forEachRow(masters->databaseMgr(), "select modelId, uuid, imagePath, fileIsReference, fileVolumeUuid, duration from " + masters->tableName() + where,
                   Value(std::move(args)), [&](ZbKResultSet& rs) {
                       // The filter is given only for the range read, which also returns masters
                       // that no movie names; the other two queries ask for exactly what is
                       // wanted.
                       if (keep && !keep->isSet(static_cast<uint64_t>(rs.longLongForColumnIndex(0)))) return;
                       std::optional<std::string_view> uuid = rs.textForColumnIndex(1);
                       if (!uuid) return;
                       std::optional<std::string_view> imagePath = rs.textForColumnIndex(2), volume = rs.textForColumnIndex(4);
                       rows.push_back(Row{std::string(*uuid), imagePath ? std::optional<std::string>(*imagePath) : std::nullopt,
                                          volume ? std::optional<std::string>(*volume) : std::nullopt, rs.boolForColumnIndex(3), rs.numberForColumnIndex(5)});
                   });
        // Paths once the rows are read: a referenced file's path looks up its volume.
        for (Row& row : rows) {
            MovieMaster master{QNMaster::masterFilePathFor(m_db, row.imagePath, row.isReference, row.volumeUuid), std::move(row.duration)};
            byUuid.emplace(std::move(row.uuid), std::move(master));
        }
    };
    if (masters && m_minor >= kSchemaChange_QNVersionMasterId) {
        // First the masters the versions name by id, read in id order (the id
        // range whole when they fill most of it) rather than one uuid lookup
        // each, which on a large library is a random read per movie.
        auto ids = std::make_shared<ZbRidList>();
        // An id of 0 or less names no master; such movies are left to the uuid pass.
        for (const ObjectData& d : m_movies)
            if (d.masterId > 0) ids->setRid(static_cast<uint64_t>(d.masterId));
        if (ids->isEmpty()) {
            // nothing named by id
        } else if (m_plugin.catalogueReadsWholeTablesForIds(*ids)) {
            read(" where modelId between ? and ?", Array{Value(static_cast<long long>(ids->firstRid())), Value(static_cast<long long>(ids->lastRid()))}, ids.get());
        } else {
            read(" where modelId in (#?)", Array{Value(ids)}, nullptr);
        }
    }
    // Then by uuid whatever is still missing (every movie below that schema).
    platform::ValueSet missing;
    // A set, so a master shared by several movies is asked for once. It is matched by uuid even if
    // the version named an id, so a master id that leads to a different uuid still ends up here.
    for (const ObjectData& d : m_movies)
        if (!d.masterUuid.empty() && byUuid.find(d.masterUuid) == byUuid.end()) missing.insert(Value(d.masterUuid));
    if (masters && !missing.empty()) read(" where uuid in (#?)", Array{Value(std::move(missing))}, nullptr);
    auto masterOf = [&](const ObjectData& d) -> const MovieMaster* {
        auto found = byUuid.find(d.masterUuid);
        return found == byUuid.end() ? nullptr : &found->second;
    };
    for (ObjectData& d : m_movies) {
        const MovieMaster* master = masterOf(d);
        try {
            finishObject(d, master);
        } catch (const std::exception& e) {
            VELogDef(std::string(kBuildName) + ": Caught exception: " + typeid(e).name() + "\nreason: " + e.what() + "\nuserInfo: (null)\ncallStackSymbols: (null)\nversionData: " + d.uuid.string(),
                     kCatalogueLogMask, kSender);
            // The movie was put into the catalogue before it was complete, so a failure has to
            // take it out again.
            m_building._masterImageList.erase(d.uuid.sharedString());
        }
    }
    m_movies.clear();
}

// The source-property keys, interned once for every object of every build.
struct PropertyKeys {
    using Key = platform::SharedString;
    // Interned, so equal key texts share one string across all objects and builds.
    static Key key(const char* text) { return Key::interned(text); }
    const Key mediaType = key(VEPrismaraMediaTypeKey), duration = key(VEMediaObjectDurationKey), comment = key(VEPrismaraCommentKey),
              caption = key(VEPrismaraCaptionKey), name = key(VENameKey), fileName = key(kFileNameKey), stackUuid = key(kStackUuidKey),
              latitude = key(VEPrismaraLatitudeKey), longitude = key(VEPrismaraLongitudeKey), imagePath = key(VEPrismaraImagePathKey),
              thumbPath = key(VEPrismaraThumbPathKey), originalPath = key(VEPrismaraOriginalPathKey), flagged = key(VEPrismaraFlaggedKey),
              modDate = key(VEPrismaraModDateAsTimerIntervalKey), date = key(VEPrismaraDateAsTimerIntervalKey), rating = key(VEPrismaraRatingKey),
              ID = key(kIDKey), resolutionString = key(VEMediaObjectResolutionStringKey), projectDate = key(kProjectDateKey),
              keywords = key(VEMediaObjectKeywordsKey), keywordNamesAsString = key(kKeywordNamesAsStringKey),
              resolution = key(VEMediaObjectResolutionKey);
    static const PropertyKeys& shared() {
        static const auto* keys = new PropertyKeys;  // kept for the process: objects may outlive static destructors
        return *keys;
    }
};

// Turns the gathered data into the object's attributes and source properties. It consumes d: most
// values are moved out as they are offered, so anything needed twice has to be read before the
// move. A null master is normal for images and audio and possible for movies.
void CatalogueBuild::finishObject(ObjectData& d, const MovieMaster* master) {
    const PropertyKeys& keys = PropertyKeys::shared();
    VEMediaObject& object = *d.object;
    // Every key is offered in one fixed order, so which of them are present
    // tells the key sequence, shared by the objects that have the same.
    // Gathered here first, so that the list holds exactly its values.
    Value gathered[32];
    // The bit advances with every offer, whether or not the value is null, so each position stands
    // for one fixed key. With a media type, no duration and a comment, bits 1 and 4 are set and
    // present begins as 5. The 32 bits and the 32 array slots cover the 21 offers below; going
    // past 32 would overrun both.
    uint32_t present = 0, bit = 1;
    const platform::SharedString* offered[32];
    size_t offeredCount = 0;
    auto put = [&](const platform::SharedString& key, Value v) {
        if (!v.isNull()) {
            present |= bit;
            gathered[offeredCount] = std::move(v);
            // Only the address is kept, which is fine because the keys live in
            // PropertyKeys::shared() for the whole process.
            offered[offeredCount++] = &key;
        }
        bit <<= 1;
    };
    put(keys.mediaType, d.mediaTypeName);
    Value originalPath;
    if (master && master->path) originalPath = Value(*master->path);
    // No master leaves the duration out altogether, while a master with an unknown duration gives
    // 0.
    put(keys.duration, !master ? Value() : master->duration.isNull() ? Value(0) : master->duration);
    object.setMediaSourceType(kMediaSourceType);
    object.setSourcePluginIdentifier(m_pluginIdentifier);
    // Path and thumbnail are set on the object here, before the same values are moved into the
    // source properties further down.
    object.setPath(d.previewPath.sharedString());
    object.setThumbnailPath(d.thumbnailPath.sharedString());
    put(keys.comment, std::move(d.caption));
    // The version's name serves as the caption too. It is copied here because the next line moves
    // it.
    put(keys.caption, d.name);
    put(keys.name, std::move(d.name));
    put(keys.fileName, std::move(d.fileName));
    put(keys.stackUuid, std::move(d.stackUuid));
    put(keys.latitude, std::move(d.latitude));
    put(keys.longitude, std::move(d.longitude));
    put(keys.imagePath, std::move(d.previewPath));
    put(keys.thumbPath, std::move(d.thumbnailPath));
    put(keys.originalPath, std::move(originalPath));
    // The flag badge reads the object's attribute, not its source properties.
    if (!d.flagged.isNull()) object.setAttributeForKey(d.flagged, keys.flagged);
    put(keys.flagged, std::move(d.flagged));
    if (d.mediaType == kAudioMediaType) {
        // Loaded when the first audio object needs it and then shared by the others.
        if (!m_audioIcon) m_audioIcon = m_plugin.iconNamed("audio");
        object.setIcon(m_audioIcon);
    }
    put(keys.modDate, Value(d.modificationDate.seconds));
    put(keys.date, Value(d.imageDate.seconds));
    put(keys.rating, std::move(d.rating));
    object.setID(d.uuid.sharedString());
    // Copied, not moved: if something later in this method throws, finishMovies still needs d.uuid
    // to log the version and erase it from the catalogue.
    put(keys.ID, d.uuid);
    put(keys.resolutionString, std::move(d.sizeText));
    object.setAttributeForKey(d.sizeAttribute, keys.resolution);
    put(keys.projectDate, d.project && d.project->firstImageDate ? Value(*d.project->firstImageDate) : Value());
    Value keywordList, keywordText;
    if (!d.keywords.empty()) {
        std::string joined;
        for (const Value& k : d.keywords) {
            if (!joined.empty()) joined += kKeywordSeparator;
            joined += k.string();
        }
        // The list is moved only after the names have been joined. Keywords "sea" and "sky" give
        // the list of both and the text "sea, sky".
        keywordList = Value(std::move(d.keywords));
        keywordText = Value(std::move(joined));
    }
    put(keys.keywords, std::move(keywordList));
    put(keys.keywordNamesAsString, std::move(keywordText));

    // Looked up by the set of keys present. This is valid only because every object goes through
    // the same offers in the same order; an offer made conditionally would shift the later bits
    // and pair values with the wrong keys.
    VEPropertyList::KeysPtr& sequence = m_keySequences[present];
    if (!sequence) {
        std::vector<platform::SharedString> sequenceKeys;
        for (size_t i = 0; i < offeredCount; ++i) sequenceKeys.push_back(*offered[i]);
        sequence = VEPropertyList::sharedKeys(sequenceKeys);
    }
    // Exactly offeredCount values, in the order of the keys in sequence; the two are matched by
    // position.
    std::vector<Value> values(std::make_move_iterator(gathered), std::make_move_iterator(gathered + offeredCount));
    object.setSourceProperties(VEPropertyList(sequence, std::move(values)));
    object.setModificationDate(d.modificationDate);
}

// The order is fixed: the schema version and the ids decide how tables are read, the lookup tables
// must be complete before the versions are iterated, and iterateVersions fills the catalogue.
void CatalogueBuild::run() {
    m_minor = m_db->schemaMinorVersion();
    m_ids = qualifyingVersions();
    m_building._versionIdList = m_ids;
    if (m_ids->isEmpty()) {
        // With nothing to show the three kind lists are set to empty ones rather than left unset,
        // and no table is read.
        m_building._imageVersionIdList = std::make_shared<ZbRidList>();
        m_building._audioVersionIdList = std::make_shared<ZbRidList>();
        m_building._videoVersionIdList = std::make_shared<ZbRidList>();
        return;
    }
    m_whole = m_plugin.catalogueReadsWholeTablesForIds(*m_ids);
    readPreviews();
    readCaptions();
    readMasterKinds();
    readKeywords();
    iterateVersions();
}

}  // namespace

// True when the ids fill at least half of the range they span. Five ids between 10 and 19 give 5 *
// 2 >= 10 and a whole read; four give 8 and a lookup by list. The empty list is answered first
// because it has no first or last id to measure. Used for both versions and movie masters.
bool VEPrismara31Plugin::catalogueReadsWholeTablesForIds(const ZbRidList& ids) const {
    if (ids.isEmpty()) return false;
    // Reading a table whose rows mostly qualify costs less than binding the
    // list and looking each id up.
    return ids.count() * 2 >= ids.lastRid() - ids.firstRid() + 1;
}

// Builds the catalogue on the first call for a snapshot and returns the stored one afterwards. The
// reference belongs to the snapshot and is valid no longer than it.
const VEPrismara31Catalogue& VEPrismara31Plugin::masterImageList(VEPrismara31LoadSnapshot& building) {
    if (building._masterImageListBuilt) return building._masterImageList;
    const auto start = Clock::now();
    // Set before the build starts, so a snapshot without a database, or one whose build was cut
    // short by an exception, keeps what it has and is not built again until unloadMasterImageList
    // clears the flag.
    building._masterImageListBuilt = true;
    building._masterImageList.clear();
    if (building._database) CatalogueBuild(*this, building).run();
    if (auto perf = perfLogger()) {
        // Nothing is left to release at the end: every row's values went out with it.
        perf->recordMasterAutoreleasePoolTime(Clock::now());
        perf->recordLoadMasterImageListTime(start);
    }
    return building._masterImageList;
}

// Clearing the built flag together with the catalogue lets the next masterImageList call build
// afresh instead of returning an empty map.
void VEPrismara31Plugin::unloadMasterImageList(VEPrismara31LoadSnapshot& building) {
    building._masterImageList.clear();
    building._masterImageListBuilt = false;
    building._versionIdList.reset();
    building._versionUuidForId.clear();
    building._versionIdsByProjectUuid.clear();
    // Goes with the map cleared above; left true, the empty map would read as a library without
    // projects.
    building._versionIdsByProjectRead = false;
    building._englishCountryNames.reset();
}

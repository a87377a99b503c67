/*
 * Turns the library address found in the shared preferences into one change-stamp path, from which
 * the package, database and version file paths are all derived. The constructor reads that path,
 * the first loadData registers watches on it and warms the database files, and performLoadData
 * opens the library and publishes a snapshot beside the root group. Later file events come in
 * through watchedPathChangedFileChangedEventFlags, which updates the path if needed and ends in
 * reloadCheck. The stamp path, the date last read from it, the version string and the project
 * groups are shared between threads under _stateLock, while the snapshot and timers sit in slots
 * of their own.
 */
#include "VEPrismara31Plugin.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

#include "DateTime.h"
#include "FileAttributes.h"
#include "Files.h"
#include "FileURL.h"
#include "PropertyList.h"
#include "QNContainerTables.h"
#include "QNDatabase.h"
#include "QNVolumeManager.h"
#include "RM31_Utilities.h"
#include "Strings.h"
#include "UserDefaults.h"
#include "VEHostConstants.h"
#include "VELogger.h"
#include "VEPluginManager.h"

using platform::Array;
using platform::Date;
using platform::Dictionary;
using platform::Value;

const char* const VESnapdeck9Prismara31LoadingLockIdentifier = "Snapdeck9Prismara31LoadingLock";

std::atomic<bool> gPrismara3LibraryLoaded{false};

namespace {

constexpr const char* kClassName = "VEPrismara31Plugin";
constexpr const char* kLibraryFileName = "PrismaraData.xml";
constexpr const char* kChangeStampInPackage = "VeloraShared/PrismaraDatabaseTimestamp";
constexpr const char* kThreadPriorityKey = "MediaBrowserThreadPriorityPhotosGrabber";
constexpr uint32_t kWarmingLogMask = 256;
constexpr uint32_t kPathChangeLogMask = 16;

// Read-only, as the plug-in opens every library.
constexpr int32_t kLibraryOpenOptions = 48;

// Gives a null Value for anything but a dictionary, so the caller has a single failure to test
// before it looks up keys.
Value readVersionFile(const std::string& path) {
    Value plist = platform::propertyListFromFile(path);
    return plist.isDictionary() ? plist : Value();
}

// Maps each type identifier to a small dictionary whose "index" entry is its row, from 0 for All
// Projects to 5 for the Driftroll album.
Dictionary makeTopLevelOrder() {
    const std::pair<const char*, int> rows[] = {
        {VEPrismaraAllProjectsTypeIdentifier, 0},      {VEPrismaraAllPhotosTypeIdentifier, 1},
        {VEPrismaraFacesAlbumTypeIdentifier, 2},       {VEPrismaraPlacesAlbumTypeIdentifier, 3},
        {VEPrismaraFlaggedTypeIdentifier, 4},          {VEPrismaraDriftrollAlbumTypeIdentifier, 5},
    };
    Dictionary order;
    for (const auto& [identifier, index] : rows) order.set(identifier, Value(Dictionary{{"index", Value(index)}}));
    return order;
}

// Keyed by English country name, so a localized name finds no code here.
Dictionary makeCountryCodes() {
    const std::pair<const char*, const char*> rows[] = {
        {"Argentina", "AR"}, {"Australia", "AU"}, {"Austria", "AT"}, {"Belgium", "BE"}, {"Brazil", "BR"},
        {"Canada", "CA"}, {"China", "CN"}, {"Czech Republic", "CZ"}, {"Denmark", "DK"}, {"Finland", "FI"},
        {"France", "FR"}, {"Germany", "DE"}, {"Greece", "GR"}, {"Hong Kong", "HK"}, {"India", "IN"},
        {"Ireland", "IE"}, {"Italy", "IT"}, {"Japan", "JP"}, {"Mexico", "MX"}, {"Netherlands", "NL"},
        {"New Zealand", "NZ"}, {"Norway", "NO"}, {"Poland", "PL"}, {"Portugal", "PT"}, {"Russia", "RU"},
        {"Singapore", "SG"}, {"South Africa", "ZA"}, {"Spain", "ES"}, {"Sweden", "SE"}, {"Switzerland", "CH"},
        {"Thailand", "TH"}, {"Turkey", "TR"}, {"United Kingdom", "GB"}, {"United States", "US"},
    };
    Dictionary codes;
    for (const auto& [name, code] : rows) codes.set(name, Value(code));
    return codes;
}

// The tilde is expanded because the watcher callback compares this text with the full path of the
// changed file.
std::string prefsPath() { return platform::expandingTildeInPath(VEVosselPrefsPath); }

}  // namespace

// ---- Creation -------------------------------------------------------------

VEPrismara31Plugin::VEPrismara31Plugin()
    : _topLevelContainerOrder(makeTopLevelOrder()), _countryCodesByName(makeCountryCodes()) {
    // Every library the plug-in opens has its albums, folders, keywords, places and faces.
    installContainerTables();
    // Holds until a load stores the stamp's own date; unloadData and a refused reloadCheck set the
    // distant past instead.
    setModificationDate(platform::kDistantFuture);
    // At construction only a real file URL counts. The plain-path form is accepted later, when the
    // preferences file changes.
    setChangeStampPath(readLibraryLocation(false));

    setLoadThreadPriority(0.5);
    Value priority = platform::UserDefaults::standardUserDefaults().objectForKey(kThreadPriorityKey);
    // The default of 0.5 stays unless the preference is a number from 0 to 1 inclusive; 1.5 or a
    // text is ignored.
    if (priority.isNumber()) {
        double p = priority.doubleValue();
        if (p >= 0.0 && p <= 1.0) setLoadThreadPriority(p);
    }
}

// The load thread uses this object's members, so it has to end before they are destroyed. The
// watcher then drops its entries for this object.
VEPrismara31Plugin::~VEPrismara31Plugin() {
    waitForLoadThread();
    VEPathWatcher::sharedPathWatcher().removeAllPaths(this);
}

// ---- Library location -----------------------------------------------------

std::optional<std::string> VEPrismara31Plugin::changeStampPathForLibraryURLs(const Value& urls, bool plainPathAllowed) {
    // Only the first entry of the list matters. A value that is not an array, an empty array, or a
    // first entry that is empty or not a string gives nothing.
    if (!urls.isArray() || urls.array().empty()) return std::nullopt;
    const Value& first = urls.array().front();
    if (!first.isString() || first.string().empty()) return std::nullopt;
    std::optional<std::string> path = platform::pathOfFileURL(first.string());
    if (!path) {
        if (!plainPathAllowed) return std::nullopt;
        path = first.string();
    }
    // For example, /Pics/Lib/PrismaraData.xml becomes
    // /Pics/Lib/VeloraShared/PrismaraDatabaseTimestamp, whereas any other file name is returned
    // unchanged as the stamp path.
    if (platform::lastPathComponent(*path) == kLibraryFileName)
        return platform::appendingPathComponent(platform::deletingLastPathComponent(*path), kChangeStampInPackage);
    return path;
}

std::optional<std::string> VEPrismara31Plugin::readLibraryLocation(bool plainPathAllowed) const {
    auto domain = platform::UserDefaults::persistentDomainForName(VEVosselPrefsDomainName);
    if (!domain) return std::nullopt;
    return changeStampPathForLibraryURLs(domain->get(VEVosselPrefsPrismaraKey), plainPathAllowed);
}

// Clearing and refilling under one lock keeps the list at zero or one entry, and no reader sees it
// half changed. Passing nothing leaves it empty.
void VEPrismara31Plugin::setChangeStampPath(const std::optional<std::string>& path) {
    platform::LockGuard<platform::Mutex> lock(_stateLock);
    _folderPaths.clear();
    if (path) _folderPaths.push_back(*path);
}

// The argument is ignored: whatever path is given, the single entry goes.
void VEPrismara31Plugin::removeFolderPath(const std::string&) { setChangeStampPath(std::nullopt); }

std::vector<std::string> VEPrismara31Plugin::folderPaths() const {
    platform::LockGuard<platform::Mutex> lock(_stateLock);
    return _folderPaths;
}

std::optional<std::string> VEPrismara31Plugin::timeStampFilePath() const {
    platform::LockGuard<platform::Mutex> lock(_stateLock);
    if (_folderPaths.empty()) return std::nullopt;
    return _folderPaths.front();
}

// Drops the two components that kChangeStampInPackage adds:
// /Pics/Lib/VeloraShared/PrismaraDatabaseTimestamp gives /Pics/Lib. This works on the text alone
// and does not ask whether the package exists.
std::optional<std::string> VEPrismara31Plugin::_libraryPath() const {
    auto stamp = timeStampFilePath();
    if (!stamp) return std::nullopt;
    return platform::deletingLastPathComponent(platform::deletingLastPathComponent(*stamp));
}

// Unlike _libraryPath, this needs the stamp to exist on disk. The file under rmdb is preferred;
// the fallback directly under Database is returned without a check, so callers must test that it
// exists, as loadData does.
std::optional<std::string> VEPrismara31Plugin::dBasePath() const {
    auto stamp = timeStampFilePath();
    if (!stamp || stamp->empty() || !platform::fileExistsAtPath(*stamp)) return std::nullopt;
    std::string package = platform::deletingLastPathComponent(platform::deletingLastPathComponent(*stamp));
    std::string current = package + "/Database/rmdb/Library.rmdb";
    if (platform::fileExistsAtPath(current)) return current;
    return package + "/Database/Library.rmdb";
}

std::optional<std::string> VEPrismara31Plugin::prismaraApplicationVersion() const {
    platform::LockGuard<platform::Mutex> lock(_stateLock);
    return _prismaraAppVersionString;
}

void VEPrismara31Plugin::setPrismaraApplicationVersion(std::optional<std::string> version) {
    platform::LockGuard<platform::Mutex> lock(_stateLock);
    _prismaraAppVersionString = std::move(version);
}

std::vector<VEMediaGroupPtr> VEPrismara31Plugin::projectGroups() const {
    platform::LockGuard<platform::Mutex> lock(_stateLock);
    return _reserved4;
}

std::optional<std::string> VEPrismara31Plugin::defaultLoadingMessage() const {
    if (isLoading()) return VEMediaManager::defaultLoadingMessage();
    return std::nullopt;
}

// ---- The version gate -----------------------------------------------------

bool VEPrismara31Plugin::canLoadData() {
    auto package = _libraryPath();
    if (!package || package->empty()) return false;
    // Links and aliases are resolved first, so a Database folder that lives elsewhere is read at
    // its real place.
    std::string folder = stringByResolvingSymlinksAndAliasesInPath(*package + "/Database");
    Value plist = readVersionFile(folder + "/DataModelVersion.plist");
    if (plist.isNull()) return false;
    // The major version must be exactly 110 and the minor below 182: 110 with 181 passes, while
    // 110 with 182 and 111 with 0 are refused.
    int64_t version = plist.dictionary().get(QNDatabaseModelVersionKey).longLongValue();
    int64_t minor = plist.dictionary().get(QNDatabaseModelMinorVersionKey).longLongValue();
    return version == 110 && minor < 182;
}

// ---- Load request and warming ---------------------------------------------

void VEPrismara31Plugin::loadData() {
    // Watches and warming are set up only in this branch, while the base class's loadData at the
    // end runs on every call.
    if (firstTimeCallingLoadData()) {
        // Needs the plug-in to be owned by a shared_ptr already, which is why the watches cannot
        // be registered in the constructor.
        auto self = shared_from_this();
        VEPathWatcher& watcher = VEPathWatcher::sharedPathWatcher();
        std::string prefs = prefsPath();
        if (!prefs.empty()) watcher.watchPathObserver(prefs, self);
        if (auto stamp = timeStampFilePath()) {
            watcher.watchPathObserver(*stamp, self);
            // A stamp that does not exist yet is awaited through its folder; an event on that
            // folder leads to the last branch of the watcher callback.
            if (!platform::fileExistsAtPath(*stamp))
                watcher.watchPathObserver(platform::deletingLastPathComponent(*stamp), self);
        }
        auto db = dBasePath();
        if (db && platform::fileExistsAtPath(*db)) {
            // This warming runs on the calling thread and finishes before the load is requested.
            // The thread started next captures only a copy of the path and calls a static method,
            // so it may outlive the plug-in.
            _warmLibrary(platform::appendingPathComponent(platform::deletingLastPathComponent(*db), "ImageProxies.rmdb"));
            // The large file warms on a thread of its own while the host starts the load.
            std::thread([path = *db] { warmDatabaseFile(path); }).detach();
        }
    }
    VEMediaManager::loadData();
}

void VEPrismara31Plugin::_warmLibrary(const std::string& path) { warmDatabaseFile(path); }

// Nothing may escape from here: on the detached thread an uncaught exception would end the
// process. Warming only prepares the file, so a failure is logged and the load goes on.
void VEPrismara31Plugin::warmDatabaseFile(const std::optional<std::string>& path) {
    if (!path) return;
    try {
        VELogDef("Starting to warm library file " + *path, kWarmingLogMask, kClassName);
        platform::warmFile(*path);
        VELogDef("Completed to warm library file " + *path, kWarmingLogMask, kClassName);
    } catch (...) {
        VELogDef("Error in warmDatabaseFile " + *path, kWarmingLogMask, kClassName);
    }
}

// ---- The load ---------------------------------------------------------------

VEMediaGroupPtr VEPrismara31Plugin::performLoadData() {
    auto perf = std::make_shared<VEPerfLoggerPrismara31>();
    // Published in the slot so that openLibraryAndBuildRootGroup and other code running during the
    // load can reach the timers through perfLogger.
    _perfLogger.store(perf);
    const auto start = VEPerfLoggerPrismara31::Clock::now();

    auto stamp = timeStampFilePath();
    // Without a readable stamp the load is dated to the distant past.
    Date modificationDate = platform::kDistantPast;
    std::optional<Date> stampDate = stamp ? platform::fileModificationDate(*stamp) : std::nullopt;
    if (stampDate) modificationDate = *stampDate;
    {
        // The date is noted before the library is read, so a stamp written during the load carries
        // a different date and still asks for a reload.
        platform::LockGuard<platform::Mutex> lock(_stateLock);
        _stampDateLoaded = stampDate;
    }
    std::string package = stamp ? platform::deletingLastPathComponent(platform::deletingLastPathComponent(*stamp)) : "";
    int64_t version = package.empty() ? QNDataModelVersion_Unsupported : QNDatabase::libraryVersionNumberForPath(package);

    // A cancelled load leaves everything as it was, its timers included.
    if (isCancelLoadRequestPending()) return nullptr;

    VEMediaGroupPtr root;
    // An older or unsupported library skips the whole block: root stays nullptr, and the previous
    // snapshot and modification date are kept.
    if (version >= QNDataModelVersion_300) {
        gPrismara3LibraryLoaded.store(true);
        setPrismaraApplicationVersion("3.1");
        std::shared_ptr<VELoadLock> loadLock =
            VEPluginManager::sharedPluginManager().loadLockForIdentifier(VESnapdeck9Prismara31LoadingLockIdentifier);
        // Released on every way out; an exception passes on to the host with
        // the timers left in place.
        std::lock_guard<VELoadLock> guard(*loadLock);
        // The open time starts once the load lock is held, so waiting for another holder counts in
        // the total time but not in the open time.
        root = openLibraryAndBuildRootGroup(package, VEPerfLoggerPrismara31::Clock::now());
        // Also reached when the library did not open and root is nullptr, but not after an
        // exception.
        setModificationDate(modificationDate);
    }

    perf->recordTotalTime(start);
    perf->dumpTimes();
    _perfLogger.store(nullptr);
    return root;
}

VEMediaGroupPtr VEPrismara31Plugin::openLibraryAndBuildRootGroup(const std::string& libraryPath,
                                                                 VEPerfLoggerPrismara31::TimePoint openStart) {
    // The new library replaces the previous one however the open ends, an
    // exception included; fetches keep the old one until then.
    auto next = std::make_shared<VEPrismara31LoadSnapshot>();
    next->_database = makeLibraryDatabase(libraryPath);
    VEMediaGroupPtr root;
    try {
        // A failed open is not an exception: root stays nullptr and the snapshot is still
        // published below. Volumes are updated before the tree is built.
        if (next->_database->openDatabaseWithOptions(kLibraryOpenOptions)) {
            QNVolumeManager::sharedInstance()->updateAllVolumesForDatabase(next->_database);
            if (auto perf = perfLogger()) perf->recordOpenDatabaseTime(openStart);
            root = rootGroup(*next);
        }
    } catch (...) {
        publishLoadSnapshot(std::move(next));
        throw;
    }
    publishLoadSnapshot(std::move(next));
    return root;
}

std::string VEPrismara31Plugin::rootMediaGroupTitle() const { return localizedString("prismaraApplicationName"); }

void VEPrismara31Plugin::unloadData() {
    // The groups' providers keep the plug-in alive: dropping the groups the
    // plug-in holds (the host's root among them) ends that cycle.
    VEMediaManager::unloadData();
    {
        platform::LockGuard<platform::Mutex> lock(_stateLock);
        _reserved4.clear();
    }
    VEPathWatcher::sharedPathWatcher().refreshAllPaths(this);
    setModificationDate(platform::kDistantPast);
}

// Moves the children of the first All Projects group into _reserved4, where projectGroups finds
// them, and leaves the group itself childless. The copy must come before the clearing, or the
// projects would be lost.
void VEPrismara31Plugin::_finishedLoading(const std::vector<VEMediaGroupPtr>& groups) {
    for (const auto& group : groups) {
        if (!group || group->typeIdentifier() != VEPrismaraAllProjectsTypeIdentifier) continue;
        {
            platform::LockGuard<platform::Mutex> lock(_stateLock);
            _reserved4 = group->childGroups();
        }
        group->setChildGroups({});
        return;
    }
}

// ---- Watched changes --------------------------------------------------------

void VEPrismara31Plugin::reloadCheck() {
    // The load is requested before the version gate is asked. When the gate refuses, the watches
    // are refreshed and the date falls back to the distant past.
    _loadDataIfNeeded();
    if (!canLoadData()) {
        VEPathWatcher::sharedPathWatcher().refreshAllPaths(this);
        setModificationDate(platform::kDistantPast);
    }
}

void VEPrismara31Plugin::watchedPathChangedFileChangedEventFlags(const std::string& path, uint64_t eventFlags) {
    VELogDef("watchedPathChanged:" + path, kPathChangeLogMask, kClassName);
    // Handles one event at a time, through the reload check included. _stateLock is taken inside
    // this lock, so code holding _stateLock must not call in here.
    platform::LockGuard<platform::Mutex> lock(_watchedPathChangedLock);
    VEPathWatcher& watcher = VEPathWatcher::sharedPathWatcher();
    auto self = shared_from_this();

    const bool isFolder = platform::directoryExistsAtPath(path);
    const std::string prefs = prefsPath();
    // Read before the path can change, because the old value is needed to remove its watches.
    const std::optional<std::string> stamp = timeStampFilePath();

    if (!isFolder && path == prefs) {
        // For the preferences file, zero flags only renew the watch; other flags have the settings
        // read again.
        if (eventFlags == 0) {
            watcher.refreshPathObserver(prefs, this);
            return;
        }
        // Brings the defaults up to date with the file, so that readLibraryLocation sees the new
        // library address.
        platform::UserDefaults::standardUserDefaults().synchronize();
        std::optional<std::string> next = readLibraryLocation(true);
        if (!next) {
            removeFolderPath(stamp.value_or(""));
        } else {
            // Other settings live in the same preferences, so an unchanged library address must
            // not cause a reload.
            if (next == stamp) return;
            if (stamp) {
                // The folder is unwatched too, since loadData may have registered it while the
                // stamp was missing.
                watcher.removePathObserver(*stamp, this);
                watcher.removePathObserver(platform::deletingLastPathComponent(*stamp), this);
            }
            removeFolderPath(stamp.value_or(""));
            setChangeStampPath(next);
            watcher.watchPathObserver(*next, self);
        }
    } else if (!isFolder) {
        if (!stamp || path != *stamp) return;
        // Only events with zero flags go through the date test; for the stamp, any other flags
        // lead straight to the reload check.
        if (eventFlags == 0) {
            watcher.refreshPathObserver(*stamp, this);
            // One write of the stamp reports several events (truncate, write,
            // close); only a date no load has read yet asks for a reload.
            const std::optional<Date> date = platform::fileModificationDate(*stamp);
            // The lock ends with this block, before reloadCheck, whose canLoadData takes
            // _stateLock again.
            platform::LockGuard<platform::Mutex> lock(_stateLock);
            // If one write yields three events with the same date, the first stores it and goes on
            // to reload, and the other two return here. A stamp whose date cannot be read does not
            // return, so it still leads to the reload check.
            if (date && date == _stampDateLoaded) return;
            _stampDateLoaded = date;
        }
    } else {
        // Only a zero-flag event on the folder that holds the stamp counts. The watches are then
        // rebuilt for the preferences and the stamp, and the one on the folder ends.
        if (eventFlags != 0 || !stamp || path != platform::deletingLastPathComponent(*stamp)) return;
        watcher.removeAllPaths(this);
        watcher.watchPathObserver(prefs, self);
        watcher.watchPathObserver(*stamp, self);
    }
    reloadCheck();
}

/*
 * Derives folder names and paths from the stored texts of an import's date and time, and finds or
 * decodes imports by name. The paths all go through relativePath, which gives nothing while a part
 * is missing, and the methods built on it then give nothing or an empty list. The relative path is
 * remembered, and the setters of the date parts do not reset it, so clearRelativePath has to
 * follow a change to a part before paths are asked for again.
 */
#include "QNImportGroup.h"

#include "CalendarFormat.h"
#include "ClassDescriptor.h"
#include "QNDatabase.h"
#include "QNStrings.h"
#include "Strings.h"

inline namespace RM31_ {

const platform::ClassDescriptor& QNImportGroup::staticClass() {
    static const platform::ClassDescriptor& d =
        platform::ClassBuilder<QNImportGroup>("QNImportGroup", &QNModel::staticClass())
            .getter<&QNImportGroup::importYear>("importYear")
            .getter<&QNImportGroup::importMonth>("importMonth")
            .getter<&QNImportGroup::importDay>("importDay")
            .getter<&QNImportGroup::importTime>("importTime")
            .getter<&QNImportGroup::name>("name")
            .getter<&QNImportGroup::folderName>("folderName")
            .getter<&QNImportGroup::relativePath>("relativePath")
            .build();
    return d;
}

std::optional<std::string> QNImportGroup::folderName() const {
    std::optional<std::string> year = importYear(), month = importMonth(), day = importDay(), time = importTime();
    if (!year || !month || !day || !time) return std::nullopt;
    // "2010", "05", "12" and "101010" give "20100512-101010". Nothing is padded here, so the
    // stored texts must bring their leading zeros.
    return *year + *month + *day + "-" + *time;
}

std::optional<std::string> QNImportGroup::relativePath() const {
    // Only the pointer is copied under the lock, not the text.
    std::shared_ptr<const std::string> remembered = lockedGet(m_relativePath);
    if (!remembered) {
        std::optional<std::string> folder = folderName();
        if (!folder) return std::nullopt;
        // The dereferences rely on folderName having found all four parts. The same example gives
        // "2010/05/12/20100512-101010".
        std::string path = *importYear();
        for (const std::string& part : {*importMonth(), *importDay(), *folder}) path = platform::appendingPathComponent(path, part);
        auto made = std::make_shared<const std::string>(std::move(path));
        std::lock_guard<platform::SpinLock> g(_spinlock);
        // Another thread may have stored its path since the first look; the one stored first
        // stays, and both callers return it.
        if (!m_relativePath) m_relativePath = std::move(made);
        remembered = m_relativePath;
    }
    return *remembered;
}

void QNImportGroup::clearRelativePath() { lockedSet(m_relativePath, std::shared_ptr<const std::string>()); }

std::optional<std::string> QNImportGroup::joinedWithRelativePath(const std::string& folder) const {
    std::optional<std::string> relative = relativePath();
    if (!relative) return std::nullopt;
    return platform::appendingPathComponent(folder, *relative);
}

std::optional<std::string> QNImportGroup::mastersPath() const { return joinedWithRelativePath(qnDatabase()->mastersDirectoryPath()); }
std::optional<std::string> QNImportGroup::previewsPath() const { return joinedWithRelativePath(qnDatabase()->previewsDirectoryPath()); }
std::optional<std::string> QNImportGroup::thumbnailsPath() const { return joinedWithRelativePath(qnDatabase()->thumbnailsDirectoryPath()); }
std::optional<std::string> QNImportGroup::versionsPath() const { return joinedWithRelativePath(qnDatabase()->versionsDirectoryPath()); }

std::vector<std::string> QNImportGroup::allImportGroupPathsForPathPrefixes(const std::vector<std::string>& prefixes) const {
    std::vector<std::string> out;
    std::optional<std::string> relative = relativePath();
    if (!relative) return out;
    const std::vector<std::string> components = platform::pathComponents(*relative);
    for (const std::string& prefix : prefixes) {
        // With the prefix "/L" and the example above this gives "/L/2010/05/12/20100512-101010",
        // "/L/2010/05/12", "/L/2010/05" and "/L/2010". It stops at one component, so the prefix
        // itself is not listed.
        for (size_t n = components.size(); n > 0; --n) {
            std::string path = prefix;
            for (size_t i = 0; i < n; ++i) path = platform::appendingPathComponent(path, components[i]);
            out.push_back(std::move(path));
        }
    }
    return out;
}

std::vector<std::string> QNImportGroup::allImportGroupPaths() const {
    std::shared_ptr<QNDatabase> db = qnDatabase();
    // Folders under Thumbnails are not listed; a caller that needs them has to use thumbnailsPath.
    return allImportGroupPathsForPathPrefixes({db->versionsDirectoryPath(), db->previewsDirectoryPath(), db->mastersDirectoryPath()});
}

std::vector<std::string> QNImportGroup::allImportGroupPathsForMasterDirectory() const {
    return allImportGroupPathsForPathPrefixes({qnDatabase()->mastersDirectoryPath()});
}

std::optional<platform::ValueSet> QNImportGroup::allImportGroupNamesFromDatabase(const std::shared_ptr<ZbDatabase>& database) {
    return selectDistinctFromDatabaseWhere("name", database, std::nullopt);
}

std::shared_ptr<QNImportGroup> QNImportGroup::importGroupForGroupNameFromDatabase(const std::optional<std::string>& name,
                                                                                  const std::shared_ptr<ZbDatabase>& database) {
    if (!name) return nullptr;
    // The name is bound as a parameter, so quotes in it do not change the query. A model of
    // another class gives null.
    return std::dynamic_pointer_cast<QNImportGroup>(anyModelFromDatabaseWhere(database, "name=?", *name));
}

std::optional<platform::Date> QNImportGroup::calendarDateFromImportGroupName(const std::optional<std::string>& name) {
    if (!name) return std::nullopt;
    std::string text = *name;
    const char* format = nullptr;
    if (size_t at = text.find('@'); at != std::string::npos) {
        // Removing the "@" leaves two spaces between date and time, which is why the format below
        // has two.
        text.erase(at, 1);
        format = "%Y-%m-%d  %I:%M:%S %p";
    } else if (size_t um = text.find(", um"); um != std::string::npos) {
        // The four characters of ", um" go and one space stays: "12.05.2010 10:10:10 AM".
        text.erase(um, 4);
        format = "%d.%m.%Y %I:%M:%S %p";
    }
    if (!format) return std::nullopt;
    return platform::dateFromCalendarFormat(text, format, platform::TimeZone::defaultZone());
}

// When " -" is absent, find gives npos and substr takes everything; "May 12 - 3" gives "May 12".
std::string QNImportGroup::upgradeImportGroupName(std::string_view name) { return std::string(name.substr(0, name.find(" -"))); }

}  // namespace RM31_

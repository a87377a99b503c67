#pragma once
// One row of the QNImportGroup table: one import into the library. Its date
// and time name the folders under which the library files that import.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "QNModel.h"
#include "Value.h"
#include "ZbModelQueries.h"

inline namespace RM31_ {

class QNFolder;

class QNImportGroup : public QNModel, public ZbModelQueries<QNImportGroup> {
public:
    PLATFORM_DECLARE_CLASS()

    // The stored texts; nothing when empty.
    std::optional<std::string> importYear() const { return nonEmpty(lockedGet(m_importYear)); }
    std::optional<std::string> importMonth() const { return nonEmpty(lockedGet(m_importMonth)); }
    std::optional<std::string> importDay() const { return nonEmpty(lockedGet(m_importDay)); }
    std::optional<std::string> importTime() const { return nonEmpty(lockedGet(m_importTime)); }
    std::optional<std::string> name() const { return nonEmpty(lockedGet(m_name)); }

    void cacheImportYear(std::optional<std::string> v) { lockedSet(m_importYear, std::move(v)); }
    void cacheImportMonth(std::optional<std::string> v) { lockedSet(m_importMonth, std::move(v)); }
    void cacheImportDay(std::optional<std::string> v) { lockedSet(m_importDay, std::move(v)); }
    void cacheImportTime(std::optional<std::string> v) { lockedSet(m_importTime, std::move(v)); }
    void cacheName(std::optional<std::string> v) { lockedSet(m_name, std::move(v)); }

    // "YYYYMMDD-HHMMSS"; nothing when a date or time part is missing, so that
    // no folder is ever named after a part that is not there.
    std::optional<std::string> folderName() const;
    // YYYY/MM/DD/<folderName>, remembered; nothing when a part is missing.
    std::optional<std::string> relativePath() const;
    void clearRelativePath();
    // The library's folder of each kind joined with the relative path.
    std::optional<std::string> mastersPath() const;
    std::optional<std::string> previewsPath() const;
    std::optional<std::string> thumbnailsPath() const;
    std::optional<std::string> versionsPath() const;
    // For each prefix in turn, every folder level of the import, deepest first.
    std::vector<std::string> allImportGroupPathsForPathPrefixes(const std::vector<std::string>& prefixes) const;
    // Under the Versions, Previews and Masters folders, in that order.
    std::vector<std::string> allImportGroupPaths() const;
    std::vector<std::string> allImportGroupPathsForMasterDirectory() const;

    static std::optional<platform::ValueSet> allImportGroupNamesFromDatabase(const std::shared_ptr<ZbDatabase>& database);
    static std::shared_ptr<QNImportGroup> importGroupForGroupNameFromDatabase(const std::optional<std::string>& name,
                                                                               const std::shared_ptr<ZbDatabase>& database);
    // The group of the project's library whose name is the folder name's date
    // written in the localized import-session format.
    static std::shared_ptr<QNImportGroup> importGroupForFolderNameProject(const std::optional<std::string>& folderName,
                                                                           const std::shared_ptr<QNFolder>& project);
    // The local date of a name in one of the two older forms
    // ("2010-05-12 @ 10:10:10 AM", "12.05.2010, um 10:10:10 AM"); nothing else.
    static std::optional<platform::Date> calendarDateFromImportGroupName(const std::optional<std::string>& name);
    // The name cut before its first " -"; the whole name when it has none.
    static std::string upgradeImportGroupName(std::string_view name);

private:
    static std::optional<std::string> nonEmpty(std::optional<std::string> v) {
        if (v && v->empty()) return std::nullopt;
        return v;
    }
    std::optional<std::string> joinedWithRelativePath(const std::string& folder) const;

    std::optional<std::string> m_importYear;
    std::optional<std::string> m_importMonth;
    std::optional<std::string> m_importDay;
    std::optional<std::string> m_importTime;
    std::optional<std::string> m_name;
    mutable std::shared_ptr<const std::string> m_relativePath;
};

}  // namespace RM31_

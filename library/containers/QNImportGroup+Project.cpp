// The import group a project's folder name stands for.

#include "QNImportGroup.h"

#include "CalendarFormat.h"
#include "QNDatabase.h"
#include "QNFolder.h"
#include "QNStrings.h"

inline namespace RM31_ {

namespace {

// Gives only the expected length, 15 characters; kFolderNameFormat does the parsing.
constexpr std::string_view kFolderNameShape = "YYYYMMDD-HHMMSS";
constexpr const char* kFolderNameFormat = "%Y%m%d-%H%M%S";

}  // namespace

std::shared_ptr<QNImportGroup> QNImportGroup::importGroupForFolderNameProject(const std::optional<std::string>& folderName,
                                                                              const std::shared_ptr<QNFolder>& project) {
    // The length check turns away names with extra or missing characters before any parsing;
    // "20240131-093000" has the 15 characters and goes on.
    if (!folderName || !project || folderName->size() != kFolderNameShape.size()) return nullptr;
    const platform::TimeZone zone = platform::TimeZone::defaultZone();
    std::optional<platform::Date> date = platform::dateFromCalendarFormat(*folderName, kFolderNameFormat, zone);
    if (!date) return nullptr;
    // The group is found by its name, so the date is written again in the localized form, in the
    // zone it was parsed in to keep the clock time.
    std::optional<std::string> name = platform::stringWithCalendarFormat(*date, QNStrings::localizedString("importSessionFormat"), zone);
    std::shared_ptr<QNDatabase> db = project->qnDatabase();
    if (!name || db == QNDatabase::noQNDatabase()) return nullptr;
    return std::dynamic_pointer_cast<QNImportGroup>(anyModelFromDatabaseWhere(db, "name=?", *name));
}

}  // namespace RM31_

#pragma once
// The table of an SQLite R-tree: one row per model id with a bounding box of
// minimum and maximum coordinates. SQLite's R-tree module does the spatial
// indexing (and keeps the coordinates as 32-bit floats, rounded outwards);
// this entity declares, creates and writes the table. Its rows never become
// models; owners ask it for ids with modelIdListWhere and clauses such as
// "minLongitude<? and maxLongitude>? and minLatitude<? and maxLatitude>?".

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Value.h"
#include "ZbEntity.h"

inline namespace VEMB_PRISMARA_ {

extern const char* const RTreeMinLatitude;     // "minLatitude"
extern const char* const RTreeMaxLatitude;     // "maxLatitude"
extern const char* const RTreeMinLongitude;    // "minLongitude"
extern const char* const RTreeMaxLongitude;    // "maxLongitude"
extern const char* const RTreeMinScaleFactor;  // "minScaleFactor"
extern const char* const RTreeMaxScaleFactor;  // "maxScaleFactor"

class ZbRTreeIndexEntity : public ZbEntity {
public:
    // initWithTableName:forDatabaseManager:forDatabase: modelId, then the
    // latitude and the longitude pair.
    ZbRTreeIndexEntity(std::string tableName, std::shared_ptr<ZbKDatabaseManager> databaseManager, const std::shared_ptr<ZbDatabase>& database);

    // Declares both as decimal fields and adds them to the updated fields;
    // nothing when either is missing.
    void addRTreeMinFieldNameMaxFieldName(const std::optional<std::string>& minName, const std::optional<std::string>& maxName);
    const std::vector<std::string>& updateFields() const { return _updateFields; }

    // "create virtual table ... using rtree(...)" with no "if not exists": a
    // file that already has the table keeps it and answers false.
    bool createTableIfMissing() override;

    // Inserts one box; nothing for a null id, on a read-only connection, or
    // unless each maximum is at least its minimum (a NaN bound fails that).
    void createRTreeEntryForModelIdMinLatitudeMaxLatitudeMinLongitudeMaxLongitude(const platform::Value& modelId, double minLatitude, double maxLatitude,
                                                                                  double minLongitude, double maxLongitude);
    // The same for a table with a scale-factor pair, the factor as both of
    // its bounds; the bounds are not tested.
    void createRTreeEntryForModelIdMinLatitudeMaxLatitudeMinLongitudeMaxLongitudeScaleFactor(const platform::Value& modelId, double minLatitude,
                                                                                             double maxLatitude, double minLongitude, double maxLongitude,
                                                                                             int64_t scaleFactor);
    // Rewrites the row's box, bounds not tested. A table with a third pair
    // gets a statement with more marks than arguments, which then runs with
    // every mark null and so changes no row.
    void updateRTreeEntryForModelIdMinLatitudeMaxLatitudeMinLongitudeMaxLongitude(const platform::Value& modelId, double minLatitude, double maxLatitude,
                                                                                  double minLongitude, double maxLongitude);

private:
    std::vector<std::string> _updateFields;
};

}  // namespace VEMB_PRISMARA_

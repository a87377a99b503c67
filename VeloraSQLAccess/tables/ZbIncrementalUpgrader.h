#pragma once
// Brings the tables of existing database files up to a newer schema, one
// column or index at a time: "alter table ... add", the column's default
// for every row, the column's index. Statements run on the entity's own
// connection when it has one (and so write nothing when that connection is
// read-only), else on a writable connection the upgrader opens to the file in
// its directory, one per file name, all sharing the first one's background
// write queue. Used from one thread.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>

#include "Value.h"

inline namespace VEMB_PRISMARA_ {

class ZbBlockQueue;
class ZbDatabase;
class ZbEntity;
class ZbKDatabaseManager;

class ZbIncrementalUpgrader : public platform::Object {
public:
    explicit ZbIncrementalUpgrader(std::string databaseDirPath);
    // Closes first.
    ~ZbIncrementalUpgrader() override;
    ZbIncrementalUpgrader(const ZbIncrementalUpgrader&) = delete;
    ZbIncrementalUpgrader& operator=(const ZbIncrementalUpgrader&) = delete;

    const std::string& databaseDirectoryPath() const { return m_databasePath; }
    int64_t upgradingFromMajorVersion() const { return m_upgradingFromMajorVersion; }
    int64_t upgradingFromMinorVersion() const { return m_upgradingFromMinorVersion; }
    void setUpgradingFromMajorVersionMinorVersion(int64_t major, int64_t minor) {
        m_upgradingFromMajorVersion = major;
        m_upgradingFromMinorVersion = minor;
    }

    // Hooks for a database's upgrade code.
    virtual void readVersionNumbers() {}
    virtual bool incrementalSchemaUpgrade() { return false; }
    virtual void incrementalDataUpgradeForDatabase(const std::shared_ptr<ZbDatabase>&) {}

    // The upgrader's writable connection to the file; nullptr for no name or
    // a file that cannot be opened.
    std::shared_ptr<ZbKDatabaseManager> dbMgrForDatabaseName(const std::optional<std::string>& name);

    // Adds the column, gives every row the default (when one is given) and
    // creates the field's index (when asked and the entity declares one). A
    // step that fails ends the operation: a column already there keeps its
    // values and gets no index from here.
    void incrementalAddFieldToDatabaseForEntityDefaultValueCreateIndex(const std::string& fieldName, const std::string& databaseName,
                                                                       const std::shared_ptr<ZbEntity>& entity, const platform::Value& defaultValue,
                                                                       bool createIndex);
    void incrementalAddFieldToDatabaseForEntityDefaultValue(const std::string& fieldName, const std::string& databaseName,
                                                            const std::shared_ptr<ZbEntity>& entity, const platform::Value& defaultValue) {
        incrementalAddFieldToDatabaseForEntityDefaultValueCreateIndex(fieldName, databaseName, entity, defaultValue, true);
    }
    // Creates the field's index when the entity declares one.
    void incrementalAddIndexForFieldToDatabaseForEntity(const std::string& fieldName, const std::string& databaseName,
                                                        const std::shared_ptr<ZbEntity>& entity);

    // Waits for the queued writes, then closes the upgrader's connections.
    void close();

private:
    // Runs one statement where the entity's statements go; false when it failed.
    bool run(const std::string& sql, const platform::Value& args, const std::string& databaseName, const std::shared_ptr<ZbEntity>& entity);
    bool columnExists(const std::string& fieldName, const std::string& databaseName, const std::shared_ptr<ZbEntity>& entity);
    std::string indexSql(const std::string& table, const std::string& fieldName) const;

    std::string m_databasePath;
    std::unordered_map<std::string, std::shared_ptr<ZbKDatabaseManager>> m_usedDatabaseMgrsByName;
    int64_t m_upgradingFromMajorVersion = 0;
    int64_t m_upgradingFromMinorVersion = 0;
    std::shared_ptr<ZbBlockQueue> m_backgroundWritingQueue;
};

}  // namespace VEMB_PRISMARA_

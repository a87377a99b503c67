//
// FixtureDatabase.h
//

#pragma once

#include <ZbDatabase.h>

//--------------------------------------------------------------------------------------------------------------
class FixtureDatabase : public ZbDatabase
{
protected:
	// The file name without its folder. It completes the path on opening and is the key of the
	// database's manager.
	std::string		_databaseName;

public:
//--------------------------------------------------------------------------------------------------------------

	explicit FixtureDatabase(const std::string& path);
	bool openDatabaseWithOptions(ZbDatabaseOptions options) override;

	// Finds the manager that a successful open registered.
	std::shared_ptr<ZbKDatabaseManager> databaseManager();

};

//
// Place_rowidEntity.h
//

#pragma once

#include <ZbColumnBinding.h>
#include <ZbTableEntity.h>

#include "Place_rowid.h"

//--------------------------------------------------------------------------------------------------------------
class Place_rowidEntity : public ZbTableEntity<Place_rowid>
{
public:
	// All three arguments go straight to the base constructor; the body then declares the columns,
	// so a new column has to be added there.
	Place_rowidEntity(std::string tableName, std::shared_ptr<ZbKDatabaseManager> databaseManager, const std::shared_ptr<ZbDatabase>& database);

	// Expects a shared_ptr-owned Place_rowid whose model id is already set.
	void persistModel(ZbModel& model) override;

//--------------------------------------------------------------------------------------------------------------
};

//
// Place_parentEntity.h
//

#pragma once

#include <ZbColumnBinding.h>
#include <ZbTableEntity.h>

#include "Place_parent.h"

//--------------------------------------------------------------------------------------------------------------
class Place_parentEntity : public ZbTableEntity<Place_parent>
{
public:
	// The name and manager come in by value, while the database is a const reference, so the
	// caller's own shared_ptr is left unchanged.
	Place_parentEntity(std::string tableName, std::shared_ptr<ZbKDatabaseManager> databaseManager, const std::shared_ptr<ZbDatabase>& database);

	// Takes any ZbModel, so the compiler does not reject one that is not a Place_parent.
	void persistModel(ZbModel& model) override;

//--------------------------------------------------------------------------------------------------------------
};
